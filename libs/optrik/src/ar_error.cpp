// Constructors and display texts of the drivers' error.
#include "optrik/ar_error.hpp"

#include <utility>

namespace optrik {

// Builds the drivers' error values and turns them into short messages. Each factory fixes the kind
// and fills only the fields that kind carries, leaving the rest empty; display_text then picks its
// wording from the kind.
Error Error::io_error(std::error_code code, std::string detail) {
    return Error{ErrorKind::IoError, code, std::move(detail), {}};
}
Error Error::hid_api(std::string detail) {
    return Error{ErrorKind::HidApiError, {}, std::move(detail), {}};
}
Error Error::not_found() {
    return Error{ErrorKind::NotFound, {}, {}, {}};
}
Error Error::not_implemented() {
    return Error{ErrorKind::NotImplemented, {}, {}, {}};
}
Error Error::packet_timeout() {
    return Error{ErrorKind::PacketTimeout, {}, {}, {}};
}
Error Error::other(std::string_view text) {
    return Error{ErrorKind::Other, {}, {}, text};
}

// The code and detail never appear in the result, so a caller who wants the cause of an I/O or HID
// failure must read those fields itself.
std::string display_text(const Error& error) {
    switch (error.kind) {
        case ErrorKind::IoError:
            return "I/O error";
        case ErrorKind::HidApiError:
            return "Hidapi error";
        case ErrorKind::NotFound:
            return "Glasses not found";
        case ErrorKind::NotImplemented:
            return "Not implemented for these glasses";
        case ErrorKind::PacketTimeout:
            return "Packet timeout";
        case ErrorKind::Other:
            // Only this kind carries its own wording, as given to other().
            return std::string(error.text);
    }
    return std::string(error.text);
}

}  // namespace optrik
