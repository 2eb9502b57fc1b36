// The yardstick for start-up cost: the toolkit alone, one empty dialog.
#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QDialog dialog(nullptr);
    dialog.setWindowTitle(QStringLiteral("Bare Window"));
    dialog.show();
    return app.exec();
}
