// Cuts the socket's byte stream into the texts of whole JSON values written back to back, so one
// read may hold several messages or part of one and a bad message never shifts the next ones.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common_brel {

/// Cuts a byte stream into complete top-level JSON values written back to back (no delimiter).
///
/// Each end writes one compact JSON text per write, so a read usually begins a message. Within a read,
/// a value that turns invalid, or a byte that cannot begin a value, breaks the read: the rest of it is
/// dropped, since it may be the rest of a broken message, whose texts must never pass for messages. A
/// value held from earlier reads is given up at the start of a read that cannot continue it, or that
/// is whole messages of its own while the held value would still be open after it. After a break or
/// such a give-up, a read is cut afresh only when it reads as a new write would (whole messages, or the
/// start of one); any other read is dropped whole, as more of what broke.
class MessageFramer {
  public:
    static constexpr std::size_t max_buffered = 64 * 1024;  ///< the longest value handed on, in bytes

    /// Tells whether a text is one whole message, for the choices above. Without it a held value is
    /// never given up for whole values, and any whole value lets a read begin afresh.
    using IsMessage = std::function<bool(std::string_view)>;

    MessageFramer() = default;
    explicit MessageFramer(IsMessage is_message) : is_message_(std::move(is_message)) {}

    /// Appends bytes read from the socket and returns the texts of every top-level JSON value that is
    /// now complete, in order, and of every value given up (they fail to decode). Blanks between
    /// values are skipped. A byte that breaks the read comes back as the text of the value it broke,
    /// or as a text of its own between values. When a value grows past max_buffered bytes, its bytes
    /// are dropped and `overflowed()` reports it once; its structure is still followed, so what comes
    /// after it is cut as usual.
    [[nodiscard]] std::vector<std::string> push(std::string_view bytes);
    /// True while what follows a break is dropped: until a read reads as a new write.
    [[nodiscard]] bool skipping() const { return mode_ == Mode::Skip; }
    /// True once after an overflow drop.
    [[nodiscard]] bool overflowed();
    /// Drops everything held (resynchronise).
    void clear();
    /// Bytes held of a value not yet complete.
    [[nodiscard]] std::size_t buffered() const { return held_.size(); }

  private:
    enum class Mode { Between, Value, Skip };

    /// Where a value is within its JSON structure.
    struct Scanner {
        enum class Step { More, Done, Error };
        std::string stack;  ///< one expectation per open bracket or brace
        bool in_string = false;
        bool escaped = false;
        bool in_word = false;

        /// Starts a value at `c` ('{', '[' or '"').
        void begin(char c);
        /// Takes the next byte: the value goes on, is complete with it, or cannot take it.
        Step step(char c);

      private:
        Step value_done();
    };

    /// How a read is cut when nothing is held: its whole values all messages, then at most one value
    /// still open, and nothing else (`clean`).
    struct FreshCut {
        bool clean = true;
        std::size_t whole = 0;
        bool open = false;
    };

    void feed(char c, std::vector<std::string>& texts);
    void end_value(std::vector<std::string>& texts);
    void hold(char c);
    [[nodiscard]] bool read_cannot_continue(std::string_view bytes) const;
    [[nodiscard]] FreshCut cut_afresh(std::string_view bytes) const;
    [[nodiscard]] bool reads_as_a_write(std::string_view bytes) const;

    IsMessage is_message_;
    std::string held_;  ///< bytes of the value being cut, from its first byte
    Mode mode_ = Mode::Between;
    Scanner scan_;
    bool truncated_ = false;  ///< the value's bytes were dropped at the bound
    bool overflowed_ = false;
};

}  // namespace common_brel
