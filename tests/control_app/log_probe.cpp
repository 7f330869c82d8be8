// Starts the control app's logger as the app does and writes three records.
#include "utils/logger.hpp"

int main() {
    quor_veldra::init_logger();
    quor_veldra::log().info("first record");
    quor_veldra::log().debug("second record");
    quor_veldra::log().error("third record");
    return 0;
}
