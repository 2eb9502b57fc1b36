#include "dialog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Dialog dialog(nullptr);
    dialog.show();
    return app.exec();
}
