// SPDX-License-Identifier: MIT
// Prints, as #rrggbb, the window-background colour that the platform theme
// of this environment gives a plain widget: what the pattern's stripe band
// must show between its stripes. The tests' model of the picture takes it
// from here, read apart from the program. Qt's Base role is the system's
// window colour (Window is its face of dialogs and buttons).

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QWidget widget;
    std::printf("%s\n", qPrintable(widget.palette().color(QPalette::Base).name()));
    return 0;
}
