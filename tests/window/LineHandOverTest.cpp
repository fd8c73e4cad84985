#include "app/LineHandOver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

using namespace app;

namespace {

using Delivered = std::vector<std::pair<int, QString>>;

// Lines handed over from another thread reach this one all, in their order, each
// with its log; handed over on this thread, a line is delivered at once.
TEST(LineHandOver, DeliversEveryLineInOrderOnItsOwnThread)
{
    Delivered delivered;
    std::vector<bool> onOwnThread;
    LineHandOver handOver(
        [&](int log, const QString& line) {
            delivered.emplace_back(log, line);
            onOwnThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        },
        [] {}, 30, nullptr);
    constexpr int kLines = 20000;
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i)
            handOver.handOver(i % 2, QString::number(i));
    });
    QElapsedTimer waited;
    waited.start();
    while (delivered.size() < std::size_t(kLines) && waited.elapsed() < 30000)
        QCoreApplication::processEvents();
    worker.join();
    QCoreApplication::processEvents();

    ASSERT_EQ(delivered.size(), std::size_t(kLines));
    for (int i = 0; i < kLines; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(delivered[std::size_t(i)], std::make_pair(i % 2, QString::number(i)));
    }
    EXPECT_EQ(std::count(onOwnThread.begin(), onOwnThread.end(), false), 0);

    handOver.handOver(1, QStringLiteral("ici"));
    EXPECT_EQ(delivered.back(), std::make_pair(1, QStringLiteral("ici")));
}

// A line after a quiet moment is taken in at the first events; lines that come
// during the hold that follows wait for its end, then come in order and the window
// is told once; once a hold passes without a line, the next line comes at once.
TEST(LineHandOver, LinesDuringAHoldComeTogetherAtItsEnd)
{
    constexpr int kHoldMs = 300;
    Delivered delivered;
    int caughtUp = 0;
    LineHandOver handOver([&](int log, const QString& line) { delivered.emplace_back(log, line); }, [&] { ++caughtUp; },
                          kHoldMs, nullptr);
    const auto fromWorker = [&](const QStringList& lines) {
        std::thread([&] {
            for (const QString& line : lines)
                handOver.handOver(0, line);
        }).join();
    };
    const auto lines = [&] {
        QStringList texts;
        for (const auto& [log, line] : delivered)
            texts << line;
        return texts;
    };

    fromWorker({"a"});
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList{"a"});

    fromWorker({"b", "c"});
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), QStringList{"a"}) << "taken in during the hold";
    QTest::qWait(kHoldMs + 100);
    EXPECT_EQ(lines(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(caughtUp, 1);

    QTest::qWait(kHoldMs + 100);  // a hold with no line
    fromWorker({"d"});
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(caughtUp, 1);

    fromWorker({"e"});
    handOver.deliverWaiting();
    EXPECT_EQ(lines(), (QStringList{"a", "b", "c", "d", "e"})) << "asked for before the hold ends";
}

}  // namespace
