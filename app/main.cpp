#include "Application.h"
#include "OneInstance.h"
#include "U_Backup_donne.h"

int main()
{
    int argc = 1;
    char name[] = "backup_donne";
    char* argv[] = {name, nullptr};

    Application application(argc, argv);
    TOneInstanceDetection oneInstanceDetection;
    TFBackup_donne FBackup_donne;
    FBackup_donne.show();
    application.exec();
    return 0;
}
