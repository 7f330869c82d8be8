// The engine's keys, mouse buttons and cursor icons in Qt's terms, one translation per enumeration.
#include <QKeyEvent>

#include "windowing.hpp"

namespace engine::qt {

// Translates Qt input codes into the engine's enumerations and engine cursor icons into Qt shapes,
// by pure functions without shared state. For keys, letters, digits and F1 to F12 are converted by
// offset from the start of their range, and the rest go through a switch. Modifiers also need the
// native key symbol to find their side. Keys without an entry become Unidentified, while mouse
// buttons without one give no value, so callers have to handle both outcomes.
KeyCode map_key(const QKeyEvent& e) {
    const int k = e.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) {
        // Relies on KeyA to KeyZ being consecutive in the engine's enumeration, as they are in
        // Qt's: Key_D is Key_A + 3 and gives KeyA + 3.
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (k - Qt::Key_A));
    }
    if (k >= Qt::Key_0 && k <= Qt::Key_9) {
        // The same offset rule, so Digit0 to Digit9 must stay in ascending order without gaps:
        // Key_7 gives Digit0 + 7.
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (k - Qt::Key_0));
    }
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
        // F1 to F12 must be consecutive as well; F13 and above miss this range and end as
        // Unidentified.
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - Qt::Key_F1));
    }
    // X11 key symbols tell left from right modifiers.
    const quint32 sym = e.nativeVirtualKey();
    switch (k) {
        case Qt::Key_Shift:
            // Only the one symbol selects the right key. Any other value, such as zero where no
            // native key is supplied, counts as left, and Control, Alt and Super below follow the
            // same rule.
            return sym == 0xffe2 ? KeyCode::ShiftRight : KeyCode::ShiftLeft;
        case Qt::Key_Control:
            return sym == 0xffe4 ? KeyCode::ControlRight : KeyCode::ControlLeft;
        case Qt::Key_Alt:
            return sym == 0xffea ? KeyCode::AltRight : KeyCode::AltLeft;
        case Qt::Key_AltGr:
            // Right whatever the native symbol is.
            return KeyCode::AltRight;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
            return sym == 0xffec || sym == 0xffe8 ? KeyCode::SuperRight : KeyCode::SuperLeft;
        case Qt::Key_Super_R:
            return KeyCode::SuperRight;
        case Qt::Key_Space:
            return KeyCode::Space;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return KeyCode::Enter;
        case Qt::Key_Escape:
            return KeyCode::Escape;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Backtab; folding it in keeps Tab one key whether or not Shift is
        // held.
        case Qt::Key_Backtab:
            return KeyCode::Tab;
        case Qt::Key_Backspace:
            return KeyCode::Backspace;
        case Qt::Key_Delete:
            return KeyCode::Delete;
        case Qt::Key_Insert:
            return KeyCode::Insert;
        case Qt::Key_Home:
            return KeyCode::Home;
        case Qt::Key_End:
            return KeyCode::End;
        case Qt::Key_PageUp:
            return KeyCode::PageUp;
        case Qt::Key_PageDown:
            return KeyCode::PageDown;
        case Qt::Key_Left:
            return KeyCode::ArrowLeft;
        case Qt::Key_Right:
            return KeyCode::ArrowRight;
        case Qt::Key_Up:
            return KeyCode::ArrowUp;
        case Qt::Key_Down:
            return KeyCode::ArrowDown;
        case Qt::Key_Minus:
        // Qt's code follows the character produced, so a key can arrive under a second code while
        // Shift is held. From here on each pair folds the shifted symbol into the unshifted key,
        // as on a US layout.
        case Qt::Key_Underscore:
            return KeyCode::Minus;
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return KeyCode::Equal;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return KeyCode::Comma;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return KeyCode::Period;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return KeyCode::Slash;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return KeyCode::Semicolon;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return KeyCode::Quote;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return KeyCode::BracketLeft;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return KeyCode::BracketRight;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return KeyCode::Backslash;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return KeyCode::Backquote;
        default:
            return KeyCode::Unidentified;
    }
}

// An empty result means the engine has no counterpart for the button, for example when Qt reports
// NoButton.
std::optional<MouseButton> map_button(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        case Qt::BackButton:
            return MouseButton::Back;
        case Qt::ForwardButton:
            return MouseButton::Forward;
        default:
            return std::nullopt;
    }
}

Qt::CursorShape map_cursor(SystemCursorIcon icon) {
    switch (icon) {
        case SystemCursorIcon::Default:
            return Qt::ArrowCursor;
        case SystemCursorIcon::Pointer:
            return Qt::PointingHandCursor;
        case SystemCursorIcon::Crosshair:
            return Qt::CrossCursor;
        case SystemCursorIcon::Text:
            return Qt::IBeamCursor;
        case SystemCursorIcon::Move:
            return Qt::SizeAllCursor;
        case SystemCursorIcon::NotAllowed:
            return Qt::ForbiddenCursor;
        case SystemCursorIcon::Wait:
            return Qt::WaitCursor;
        case SystemCursorIcon::Grab:
            return Qt::OpenHandCursor;
        case SystemCursorIcon::Grabbing:
            return Qt::ClosedHandCursor;
        case SystemCursorIcon::EwResize:
            return Qt::SizeHorCursor;
        case SystemCursorIcon::NsResize:
            return Qt::SizeVerCursor;
    }
    // Reached only by a value outside the cases above. With no default label, compilers can warn
    // when a new icon lacks a case.
    return Qt::ArrowCursor;
}

}  // namespace engine::qt
