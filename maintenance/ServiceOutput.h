#pragma once

#include "ServiceComponent.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace maintenance {

// The numbers the next attachment and the next transaction of a database get.
struct DatabaseCounts {
    long long attachments = 0;
    long long transactions = 0;
};

// What the statistics service reports of a database's header page.
struct DatabaseHeader {
    DatabaseCounts counts;
    ShutdownMode shutdown = ShutdownMode::Normal;
};

// The header page as the lines of a header-only statistics request give it; none
// when the lines do not hold one.
std::optional<DatabaseHeader> parseHeader(const QStringList& lines);

struct TableCount {
    QString table;
    long long records = 0;
    bool operator==(const TableCount&) const = default;
};
using TableCounts = std::vector<TableCount>;

// Follows the verbose output of a backup or of a restore, line by line, and keeps
// for each table the last record count announced for it, and whether the output
// reached the service's normal end.
class RecordCountReader {
public:
    enum class Output { Backup, Restore };
    explicit RecordCountReader(Output output) : output_(output) {}

    void read(QStringView line);
    const TableCounts& counts() const { return counts_; }
    bool reachedNormalEnd() const { return reachedEnd_; }

private:
    Output output_;
    TableCounts counts_;
    bool inTable_ = false;
    bool reachedEnd_ = false;
};

// The first table whose restored count differs from its backed-up count, in backup
// order, then the tables that only the restore names; a table that one side does not
// name has no record there (a restore does not name the tables it finds empty).
std::optional<std::pair<TableCount, TableCount>> firstDifference(const TableCounts& backedUp,
                                                                 const TableCounts& restored);

// Each table's record count as the lines of a record statistics request give them;
// none when the lines do not hold the analysis of the database's pages.
std::optional<TableCounts> parseTableRecords(const QStringList& lines);

}  // namespace maintenance
