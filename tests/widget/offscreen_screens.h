// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

// Screen layouts for the offscreen platform. Qt reads a layout once, when the
// application starts, so each layout runs in a process of its own: the test
// names its layout on the command line and the helper below sets the
// platform up before the application object exists.
namespace offscreen {

struct Screen {
    QString name;
    QRect geometry; // as the platform reports it: before QT_SCALE_FACTOR, before the ratio
    qreal dpr = 1.0;
};

// Writes the layout's screens as the offscreen platform's configuration file
// into dir and points QT_QPA_PLATFORM at it; sets or clears QT_SCALE_FACTOR.
// Returns false when the file cannot be written.
bool UseScreens(const QList<Screen>& screens, const QByteArray& scaleFactor, const QTemporaryDir& dir);

// Takes the first argument off argv (shifting the rest down) and returns it.
QByteArray TakeFirstArgument(int& argc, char** argv);

} // namespace offscreen
