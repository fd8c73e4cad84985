#include "Application.h"
#include "OneInstance.h"
#include "U_Backup_donne.h"
#include "console/CommandLine.h"

int main(int argc, char** argv)
{
    // With arguments the program works without a window: no widget, no splash and
    // no single-instance guard is made.
    if (argc > 1)
        return runCommandLine(argc, argv);

    int applicationArgc = 1;
    char name[] = "backup_donne";
    char* applicationArgv[] = {name, nullptr};

    app::Application application(applicationArgc, applicationArgv);
    app::TOneInstanceDetection oneInstanceDetection;
    app::TFBackup_donne FBackup_donne(&oneInstanceDetection);
    FBackup_donne.show();
    application.exec();
    return 0;
}
