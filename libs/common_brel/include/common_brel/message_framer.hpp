// Cuts the socket's byte stream into the texts of whole JSON values written back to back, so one
// read may hold several messages or part of one and a bad message never shifts the next ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common_brel {

/// Cuts a byte stream into complete top-level JSON values written back to back (no delimiter).
class MessageFramer {
  public:
    static constexpr std::size_t max_buffered = 1024 * 1024;  ///< bytes held without a complete value

    /// Appends bytes read from the socket and returns the texts of every top-level JSON value that is
    /// now complete, in order. Blanks between values are skipped. Bytes that cannot start a value (a
    /// stray `}` or `,`, a run of letters) come back as their own short texts, which fail to decode.
    /// When more than max_buffered bytes are held without completing a value, they are dropped and
    /// `overflowed()` reports it once.
    [[nodiscard]] std::vector<std::string> push(std::string_view bytes);
    /// True once after an overflow drop.
    [[nodiscard]] bool overflowed();
    /// Drops everything held (resynchronise).
    void clear();
    /// Bytes held of a value not yet complete.
    [[nodiscard]] std::size_t buffered() const { return held_.size(); }

  private:
    enum class Mode { Between, Word, TopString, Nested };

    std::string held_;  ///< bytes of the value being cut, from its first byte
    Mode mode_ = Mode::Between;
    std::size_t depth_ = 0;  ///< open brackets and braces in Nested mode
    bool in_string_ = false;
    bool escaped_ = false;
    bool overflowed_ = false;
};

}  // namespace common_brel
