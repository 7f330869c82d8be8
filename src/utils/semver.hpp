// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]) with their precedence, for the
// update check.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor_veldra {

/// One parsed version.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    ///< pre-release identifiers, empty for a release
    std::vector<std::string> build;  ///< build metadata identifiers

    /// The whole text as a version, nothing around it; none otherwise.
    [[nodiscard]] static std::optional<SemVer> parse(std::string_view text);
    /// "1.2.3-beta.1+build.5".
    [[nodiscard]] std::string to_string() const;

    /// Precedence of Semantic Versioning 2.0.0, with the build metadata compared last (identifier by
    /// identifier, as pre-release identifiers are) so versions differing only there are not equal.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace quor_veldra
