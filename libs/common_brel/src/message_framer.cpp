#include "common_brel/message_framer.hpp"

namespace common_brel {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_structural(char c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == '"' || c == ',' || c == ':';
}
bool begins_value(char c) {
    return c == '{' || c == '[' || c == '"';
}
bool one_of(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// What the innermost open bracket or brace expects next.
constexpr char key_or_end = 'k';  // after '{'
constexpr char key = 'K';         // after ',' in an object
constexpr char colon = ':';       // after a key
constexpr char member = 'v';      // after ':'
constexpr char comma_or_brace = 'o';
constexpr char item_or_end = 'a';  // after '['
constexpr char item = 'A';         // after ',' in an array
constexpr char comma_or_bracket = 'c';

}  // namespace

void MessageFramer::Scanner::begin(char c) {
    stack.clear();
    in_string = c == '"';
    escaped = false;
    in_word = false;
    if (c == '{') stack.push_back(key_or_end);
    if (c == '[') stack.push_back(item_or_end);
}

MessageFramer::Scanner::Step MessageFramer::Scanner::value_done() {
    if (stack.empty()) return Step::Done;
    stack.back() = stack.back() == member ? comma_or_brace : comma_or_bracket;
    return Step::More;
}

MessageFramer::Scanner::Step MessageFramer::Scanner::step(char c) {
    if (in_string) {
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            in_string = false;
            if (stack.empty()) return Step::Done;
            if (stack.back() == key_or_end || stack.back() == key) {
                stack.back() = colon;
                return Step::More;
            }
            return value_done();
        } else if (static_cast<unsigned char>(c) < 0x20) {
            return Step::Error;  // never raw in a JSON string
        }
        return Step::More;
    }
    if (in_word) {
        if (!is_blank(c) && !is_structural(c)) return Step::More;
        in_word = false;
        (void)value_done();  // a word only stands inside a bracket or brace here
    }
    if (is_blank(c)) return Step::More;
    char& top = stack.back();
    const bool wants_value = top == member || top == item_or_end || top == item;
    switch (c) {
        case '{':
        case '[':
            if (!wants_value || stack.size() >= max_buffered) return Step::Error;
            stack.push_back(c == '{' ? key_or_end : item_or_end);
            return Step::More;
        case '}':
            if (top != key_or_end && top != comma_or_brace) return Step::Error;
            stack.pop_back();
            return value_done();
        case ']':
            if (top != item_or_end && top != comma_or_bracket) return Step::Error;
            stack.pop_back();
            return value_done();
        case ',':
            if (top == comma_or_brace) {
                top = key;
            } else if (top == comma_or_bracket) {
                top = item;
            } else {
                return Step::Error;
            }
            return Step::More;
        case ':':
            if (top != colon) return Step::Error;
            top = member;
            return Step::More;
        case '"':
            if (!wants_value && top != key_or_end && top != key) return Step::Error;
            in_string = true;
            return Step::More;
        default:
            // Numbers and literals; the reader checks their spelling.
            if (!wants_value || !one_of(c, "-0123456789tfn")) return Step::Error;
            in_word = true;
            return Step::More;
    }
}

// Hands on the held bytes (whole, or given up) unless they were dropped at the bound.
void MessageFramer::end_value(std::vector<std::string>& texts) {
    if (!truncated_) texts.push_back(std::move(held_));
    held_.clear();
    mode_ = Mode::Between;
    truncated_ = false;
}

// Keeps one more byte of the value, or drops what is held when the byte would take it past the bound.
void MessageFramer::hold(char c) {
    if (truncated_) return;
    if (held_.size() >= max_buffered) {
        held_.clear();
        held_.shrink_to_fit();
        truncated_ = true;
        overflowed_ = true;
        return;
    }
    held_ += c;
}

void MessageFramer::feed(char c, std::vector<std::string>& texts) {
    switch (mode_) {
        case Mode::Skip:
            return;
        case Mode::Between:
            if (is_blank(c)) return;
            held_.assign(1, c);
            truncated_ = false;
            if (begins_value(c)) {
                scan_.begin(c);
                mode_ = Mode::Value;
                return;
            }
            // A stray bracket, comma, number or letter: one short text of its own.
            end_value(texts);
            mode_ = Mode::Skip;
            return;
        case Mode::Value:
            switch (scan_.step(c)) {
                case Scanner::Step::Error:
                    end_value(texts);
                    mode_ = Mode::Skip;
                    return;
                case Scanner::Step::Done:
                    hold(c);
                    end_value(texts);
                    return;
                case Scanner::Step::More:
                    hold(c);
                    return;
            }
    }
}

// A read that the held value cannot take, or that is whole messages by itself while the held value
// would still be open after it, begins afresh: the peer writes one message per write.
bool MessageFramer::read_cannot_continue(std::string_view bytes) const {
    Scanner trial = scan_;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        switch (trial.step(bytes[i])) {
            case Scanner::Step::Error:
                return true;
            case Scanner::Step::Done:
                for (char c : bytes.substr(i + 1)) {
                    if (!is_blank(c)) return !begins_value(c);
                }
                return false;
            case Scanner::Step::More:
                break;
        }
    }
    if (!is_message_) return false;
    const FreshCut cut = cut_afresh(bytes);
    return cut.clean && cut.whole > 0 && !cut.open;
}

MessageFramer::FreshCut MessageFramer::cut_afresh(std::string_view bytes) const {
    FreshCut cut;
    Scanner scan;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!cut.open) {
            if (is_blank(c)) continue;
            if (!begins_value(c)) return FreshCut{false};
            scan.begin(c);
            start = i;
            cut.open = true;
            continue;
        }
        switch (scan.step(c)) {
            case Scanner::Step::Error:
                return FreshCut{false};
            case Scanner::Step::Done:
                if (is_message_ && !is_message_(bytes.substr(start, i - start + 1))) return FreshCut{false};
                ++cut.whole;
                cut.open = false;
                break;
            case Scanner::Step::More:
                break;
        }
    }
    return cut;
}

// Whole messages, or the start of one long message: a message name followed by the start of
// something else is more likely the middle of a broken one than two writes.
bool MessageFramer::reads_as_a_write(std::string_view bytes) const {
    const FreshCut cut = cut_afresh(bytes);
    return cut.clean && (cut.whole > 0) != cut.open;
}

std::vector<std::string> MessageFramer::push(std::string_view bytes) {
    std::vector<std::string> texts;
    bool afresh = mode_ == Mode::Skip;
    if (mode_ == Mode::Value && read_cannot_continue(bytes)) {
        end_value(texts);
        afresh = true;
    }
    // A read that begins inside the rest of a broken message must not be cut: its texts, a name that
    // reads "Exit" among them, were never sent as messages.
    if (afresh) mode_ = reads_as_a_write(bytes) ? Mode::Between : Mode::Skip;
    if (mode_ == Mode::Skip) return texts;
    for (char c : bytes) feed(c, texts);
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
    scan_ = Scanner{};
    truncated_ = false;
}

}  // namespace common_brel
