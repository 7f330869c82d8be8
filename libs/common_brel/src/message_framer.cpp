#include "common_brel/message_framer.hpp"

namespace common_brel {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_structural(char c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == '"' || c == ',' || c == ':';
}

}  // namespace

std::vector<std::string> MessageFramer::push(std::string_view bytes) {
    std::vector<std::string> texts;
    auto emit = [&] {
        texts.push_back(std::move(held_));
        held_.clear();
        mode_ = Mode::Between;
    };
    for (char c : bytes) {
        if (mode_ == Mode::Word) {
            // A run of bytes outside any value (a number, a literal or garbage) ends at a blank or
            // at a byte that starts or ends something else.
            if (!is_blank(c) && !is_structural(c)) {
                held_ += c;
            } else {
                emit();
            }
        }
        switch (mode_) {
            case Mode::Between:
                if (is_blank(c)) break;
                if (c == '{' || c == '[') {
                    held_ = c;
                    mode_ = Mode::Nested;
                    depth_ = 1;
                    in_string_ = false;
                    escaped_ = false;
                } else if (c == '"') {
                    held_ = c;
                    mode_ = Mode::TopString;
                    escaped_ = false;
                } else if (is_structural(c)) {
                    // A stray closing bracket, comma or colon: one short text of its own.
                    held_ = c;
                    emit();
                } else {
                    held_ = c;
                    mode_ = Mode::Word;
                }
                break;
            case Mode::Word:
                break;
            case Mode::TopString:
                held_ += c;
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    emit();
                }
                break;
            case Mode::Nested:
                held_ += c;
                if (in_string_) {
                    if (escaped_) {
                        escaped_ = false;
                    } else if (c == '\\') {
                        escaped_ = true;
                    } else if (c == '"') {
                        in_string_ = false;
                    }
                } else if (c == '"') {
                    in_string_ = true;
                } else if (c == '{' || c == '[') {
                    ++depth_;
                } else if (c == '}' || c == ']') {
                    if (--depth_ == 0) emit();
                }
                break;
        }
        if (held_.size() > max_buffered) {
            held_.clear();
            held_.shrink_to_fit();
            mode_ = Mode::Between;
            depth_ = 0;
            overflowed_ = true;
        }
    }
    return texts;
}

bool MessageFramer::overflowed() {
    const bool was = overflowed_;
    overflowed_ = false;
    return was;
}

void MessageFramer::clear() {
    held_.clear();
    mode_ = Mode::Between;
    depth_ = 0;
    in_string_ = false;
    escaped_ = false;
}

}  // namespace common_brel
