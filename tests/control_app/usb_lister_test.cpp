// Product names of the glasses come from the kernel's USB device folders, never from the device:
// a tree of such folders in a temporary folder stands in for /sys/bus/usb/devices.
#include "services/usb_lister.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.hpp"

namespace quor_veldra {
namespace {

TEST(UsbListerTest, ProductNamesAreReadFromTheKernelsDeviceFolders) {
    test::TempDir sysfs;
    auto device = [&](const std::string& id, const std::string& product) {
        std::filesystem::create_directories(sysfs.path() / id);
        std::ofstream(sysfs.path() / id / "product", std::ios::binary) << product;
    };
    device("3-1", "Nreal Light\n");
    device("3-2.4", "XREAL Air 2 Pro\n");
    device("1-1", "\xe5\x90\x8d\xe5\x89\x8d\n");  // names need not be ASCII
    std::string longest(max_product_file_bytes - 1, 'n');
    device("1-2", longest + "\n");
    device("1-3", std::string(max_product_file_bytes + 1, 'n'));
    std::filesystem::create_directories(sysfs.path() / "1-4");  // a device without a product string

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"3-1", "Nreal Light"}, {"3-2.4", "XREAL Air 2 Pro"}, {"1-1", "\xe5\x90\x8d\xe5\x89\x8d"},
        {"1-2", longest},       {"1-3", std::nullopt},        {"1-4", std::nullopt},
        {"9-9", std::nullopt},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(sysfs_product_name(sysfs.path(), id), name) << id;
}

}  // namespace
}  // namespace quor_veldra
