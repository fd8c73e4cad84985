#include "app/ErrorMessage.h"
#include "maintenance/ServiceError.h"
#include "platform/ApplicationTitle.h"

#include "WindowTestSupport.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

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
    EXPECT_EQ(platform::applicationTitle(), "window_tests");
}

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
    EXPECT_EQ(messageOf([] { throw 42; }), "");
    EXPECT_EQ(messageOf([] {
                  try {
                      throw maintenance::ServiceError("inner");
                  } catch (...) {
                      std::throw_with_nested(std::runtime_error("outer"));
                  }
              }),
              "inner");
    EXPECT_EQ(messageOf([] {
                  try {
                      throw std::runtime_error("");
                  } catch (...) {
                      std::throw_with_nested(std::runtime_error("outer"));
                  }
              }),
              "outer");
}

TEST(ErrorBox, AnErrorLeavingAnEventHandlerIsShownAndTheProgramGoesOn)
{
    QWidget window;
    auto* button = new QPushButton("go", &window);
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++presses;
        throw maintenance::ServiceError("Connexion refusée");
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MessageBoxAnswerer answerer;

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(presses, 2);
    ASSERT_EQ(answerer.boxes.size(), 2u);
    const RecordedBox& box = answerer.boxes[0];
    EXPECT_EQ(box.text, "Connexion refusée.");
    EXPECT_EQ(box.caption, "window_tests");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.owner, &window);
    EXPECT_TRUE(box.modal);
}

}  // namespace
