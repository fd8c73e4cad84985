/*
 * Tests how error and message boxes get their text and caption. Pure cases cover the title derived
 * from the executable path, the full stop added to a message, and the message taken from nested
 * exceptions. Other cases throw from a QObject event handler and from Application::runHandler, and
 * check that the program carries on and that a MessageBoxAnswerer records a critical box for each
 * error. A last table shows four kinds of box and expects plain text in each of them.
 */
#include "app/Application.h"
#include "app/MessageBox.h"
#include "maintenance/ErrorMessage.h"
#include "maintenance/ServiceError.h"
#include "platform/ApplicationTitle.h"

#include "support/WindowTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace app;

namespace {

using maintenance::errorMessage;
using maintenance::withFullStop;

// The title is cut at the first dot of the file name only, so the dot in "/opt/x.y" is ignored.
// The first character is kept as it is and the rest is lowercased: "bACKUP.exe" gives "backup",
// and "/opt/.hidden" gives an empty title.
TEST(ApplicationTitle, IsTheExecutableNameCutAtItsFirstDotWithTheRestInLowerCase)
{
    const struct {
        QString path;
        QString title;
    } cases[] = {
        {"C:/Programmes/TOOL.NEW.EXE", "Tool"},
        {"/usr/bin/backup_donne", "backup_donne"},
        {"/opt/Backup_Donne", "Backup_donne"},
        {"bACKUP.exe", "backup"},
        {"/opt/x.y/Outil", "Outil"},
        {"/opt/.hidden", ""},
        {"ÉCRAN.EXE", "Écran"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(platform::titleFromExecutable(c.path), c.title);
    }
    // The running program's title comes out of the same rule and is expected to be window_tests.
    EXPECT_EQ(platform::applicationTitle(), "window_tests");
}

// Comparing code points: "2" (0x32), "e" and "/" (0x2F) come after "." (0x2E), so they get a full
// stop. "!" (0x21), ")" (0x29) and "-" (0x2D) come before it, so those messages stay as they are,
// and so does the empty one.
TEST(ErrorBoxText, GetsAFullStopWhenItsLastCharacterComesAfterTheFullStop)
{
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {"Connexion refusée", "Connexion refusée."},
        {"Erreur 42", "Erreur 42."},
        {"Fin.", "Fin."},
        {"Attention !", "Attention !"},
        {"(voir ci-dessus)", "(voir ci-dessus)"},
        {"a-", "a-"},
        {"chemin /", "chemin /."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(withFullStop(c.message), c.shown);
    }
}

TEST(ErrorBoxText, NestedErrorsGiveTheInnermostMessageThatIsNotEmpty)
{
    // The helper turns a throwing lambda into the message of the exception it caught, or "no
    // error" when nothing was thrown.
    const auto messageOf = [](const std::function<void()>& fail) {
        try {
            fail();
        } catch (...) {
            return errorMessage(std::current_exception());
        }
        return QString("no error");
    };
    EXPECT_EQ(messageOf([] { throw maintenance::ServiceError("Élément introuvable"); }), "Élément introuvable");
    EXPECT_EQ(messageOf([] { throw std::runtime_error("plain"); }), "plain");
    // An exception that is not a std::exception gives an empty message.
    EXPECT_EQ(messageOf([] { throw 42; }), "");
    EXPECT_EQ(messageOf([] {
                  try {
                      throw maintenance::ServiceError("inner");
                  } catch (...) {
                      std::throw_with_nested(std::runtime_error("outer"));
                  }
              }),
              "inner");
    // An empty inner message is skipped, so the outer message is used instead.
    EXPECT_EQ(messageOf([] {
                  try {
                      throw std::runtime_error("");
                  } catch (...) {
                      std::throw_with_nested(std::runtime_error("outer"));
                  }
              }),
              "outer");
}

// An object whose event handler fails.
class FailingHandler : public QObject {
public:
    // calls counts the User events that reached the handler, including those that threw.
    int calls = 0;
    bool event(QEvent* event) override
    {
        // Only User events throw; every other event goes to the base class, so the object still
        // works.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++calls;
        throw maintenance::ServiceError("Connexion refusée");
    }
};

// The window is shown and activated so that it becomes the owner of the box.
TEST(ErrorBox, AnErrorLeavingAnEventHandlerIsShownAndTheProgramGoesOn)
{
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MessageBoxAnswerer answerer;
    FailingHandler handler;

    // The first event is sent directly and the second is posted and then delivered. Both paths are
    // covered, and a count of 2 shows the program went on after the first exception.
    QEvent first(QEvent::User);
    QCoreApplication::sendEvent(&handler, &first);
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&handler, QEvent::User);

    EXPECT_EQ(handler.calls, 2);
    ASSERT_EQ(answerer.boxes.size(), 2u);
    const RecordedBox& box = answerer.boxes[0];
    EXPECT_EQ(box.text, "Connexion refusée.");
    EXPECT_EQ(box.caption, "window_tests");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.owner, &window);
    EXPECT_TRUE(box.modal);
}

// Only the throwing handler leaves a box; the empty handler adds none, so the count stays 1.
TEST(ErrorBox, AnErrorOfTheProgramsOwnHandlersGoesToTheSameBox)
{
    MessageBoxAnswerer answerer;
    Application::runHandler([] { throw std::runtime_error("Disque plein"); });
    Application::runHandler([] {});

    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Disque plein.");
    EXPECT_EQ(answerer.boxes[0].caption, "window_tests");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
}

// A name with "<" in it (a file may be named so) is shown as it is, not as markup,
// in every kind of box.
TEST(MessageBoxes, ShowTheirTextAsPlainText)
{
    using maintenance::CycleMessage;
    // The text ends in "e", which comes after ".", so an error box adds a full stop. That is why
    // the check below uses startsWith rather than equality.
    const QString text = QStringLiteral("Fichier <b>a</b>.QDX <i>introuvable");
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const struct {
        const char* what;
        std::function<void()> show;
    } cases[] = {
        {"an error leaving a handler",
         [&] { Application::runHandler([&] { throw std::runtime_error(text.toStdString()); }); }},
        {"an owned box",
         [&] {
             showMessageBox({text, "", CycleMessage::Icon::Question, CycleMessage::Owner::ActiveWindow, false});
         }},
        {"a box without owner",
         [&] {
             showMessageBox({text, "", CycleMessage::Icon::Error, CycleMessage::Owner::None, true});
         }},
        {"a question",
         [&] {
             askMessageBox({text, "", CycleMessage::Icon::Question, CycleMessage::Owner::ActiveWindow, false});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own answerer, so only the box of that case is counted.
        MessageBoxAnswerer answerer;

        c.show();

        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_TRUE(answerer.boxes[0].text.startsWith(text));
        EXPECT_EQ(answerer.boxes[0].textFormat, Qt::PlainText);
    }
}

}  // namespace
