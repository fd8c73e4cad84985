#include "app/LineHandOver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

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
        nullptr);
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

}  // namespace
