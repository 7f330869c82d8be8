// The update dialog in the toolkit, on the test display: only its "Update" button agrees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "utils/check_updates.hpp"

namespace quor_veldra {
namespace {

// The dialog call blocks in its own event loop, so a timer set up beforehand plays the user from
// inside that loop. Each round gives one kind of answer.
TEST(UpdateDialogTest, OnlyTheUpdateButtonAgrees) {
    int argc = 1;
    char name[] = "update_dialog_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    enum class Answer { Update, Escape, WindowClose };
    for (auto answer : {Answer::Update, Answer::Escape, Answer::WindowClose}) {
        SCOPED_TRACE(static_cast<int>(answer));
        QString title;
        QString text;
        QStringList buttons;
        bool stuck = false;
        QTimer act;
        act.setInterval(20);
        QObject::connect(&act, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The box may not exist or be visible yet, so the timer tries again 20 ms later. Once
            // it is visible the timer stops, and the answer is given a single time.
            if (box == nullptr || !box->isVisible()) return;
            act.stop();
            title = box->windowTitle();
            text = box->text();
            // Title, text and labels are copied before answering, because the box may be gone
            // afterwards.
            for (auto* b : box->buttons()) buttons << b->text();
            switch (answer) {
                case Answer::Update:
                    box->buttons().at(0)->click();
                    break;
                case Answer::Escape: {
                    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    // A real key press goes to the focused widget, so the event is sent there, or
                    // to the box if nothing has focus.
                    QWidget* focus = QApplication::focusWidget();
                    QApplication::sendEvent(focus != nullptr ? focus : box, &esc);
                    break;
                }
                case Answer::WindowClose:
                    box->close();  // what the window manager's close asks for
                    break;
            }
            // A box that ignored the answer is ended here, so the test goes on.
            QTimer::singleShot(2000, box, [&stuck, box] {
                // The box is the timer's context object, so this does not run if the box has been
                // destroyed within the two seconds.
                stuck = true;
                box->done(QDialog::Rejected);
            });
        });
        act.start();
        const bool agreed = native_update_dialog()(
            "Update Available", "Your current version is 0.0.2, please update to version 0.0.3");
        EXPECT_EQ(agreed, answer == Answer::Update);
        EXPECT_FALSE(stuck);
        EXPECT_EQ(title, "Update Available");
        EXPECT_EQ(text, "Your current version is 0.0.2, please update to version 0.0.3");
        // A single button means Escape and closing the window have to count as refusal without a
        // Cancel button.
        EXPECT_EQ(buttons, QStringList{"Update"});
    }
}

}  // namespace
}  // namespace quor_veldra
