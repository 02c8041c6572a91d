// SPDX-License-Identifier: MIT
#include "offscreen_screens.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace offscreen {

// Hands a screen layout to Qt through a JSON file and environment variables, so dir must still
// exist when the application object is built, and strips the layout's name from argv before Qt
// parses it.
bool UseScreens(const QList<Screen>& screens, const QByteArray& scaleFactor, const QTemporaryDir& dir)
{
    QJsonArray list;
    for (const Screen& s : screens) {
        list.append(QJsonObject{{"name", s.name},
                                {"x", s.geometry.x()},
                                {"y", s.geometry.y()},
                                {"width", s.geometry.width()},
                                {"height", s.geometry.height()},
                                {"logicalDpi", 96},
                                {"logicalBaseDpi", 96},
                                {"dpr", s.dpr}});
    }
    const QString path = dir.filePath(QStringLiteral("screens.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{"screens", list}}).toJson());
    // Closing flushes the buffered JSON, so the platform plugin finds it on disk.
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toLocal8Bit());
    // An empty factor also drops a value inherited from the caller's shell, which would otherwise
    // scale the layout.
    if (scaleFactor.isEmpty())
        qunsetenv("QT_SCALE_FACTOR");
    else
        qputenv("QT_SCALE_FACTOR", scaleFactor);
    // Keeps Qt from complaining about a missing runtime directory.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    return true;
}

QByteArray TakeFirstArgument(int& argc, char** argv)
{
    if (argc < 2)
        return {};
    QByteArray first(argv[1]);
    // The last pass copies the terminating null too: {prog, wide, -v, null} with argc 3 becomes
    // {prog, -v, null} with argc 2.
    for (int i = 1; i < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
    return first;
}

} // namespace offscreen
