// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// Starts a program (tesmo, normally) in a session's environment with the
// extra variables on top, and waits until it has started.
inline std::unique_ptr<QProcess> LaunchIn(QProcessEnvironment env, const QString& program, const QStringList& arguments,
                                          const QProcessEnvironment& extra, int startTimeoutMs)
{
    auto process = std::make_unique<QProcess>();
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(program, arguments);
    process->waitForStarted(startTimeoutMs);
    return process;
}
