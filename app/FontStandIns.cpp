#include "FontStandIns.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace app {

namespace {

const QString kWineFonts = QStringLiteral("/usr/share/wine/fonts/");

bool installed(const QString& family)
{
    // The match ignores case, so a family installed as tahoma counts as Tahoma.
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

void addFaceWhenMissing(const QString& family, const QStringList& files)
{
    if (installed(family))
        return;
    for (const QString& file : files) {
        // Absent files are skipped; a face with none of its files stays missing.
        if (QFile::exists(kWineFonts + file))
            QFontDatabase::addApplicationFont(kWineFonts + file);
    }
}

void substituteWhenMissing(const QString& family, const QString& standIn)
{
    if (!installed(family))
        QFont::insertSubstitution(family, standIn);
}

}  // namespace

void installFontStandIns()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    addFaceWhenMissing(QStringLiteral("Tahoma"), {QStringLiteral("tahoma.ttf"), QStringLiteral("tahomabd.ttf")});
    addFaceWhenMissing(QStringLiteral("MS Sans Serif"), {QStringLiteral("ms_sans_serif.ttf")});
    substituteWhenMissing(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
    substituteWhenMissing(QStringLiteral("Calibri"), QStringLiteral("Carlito"));
}

}  // namespace app
