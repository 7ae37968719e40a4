#pragma once
// The engine's log: Qt's logging category "wke" (the host's message handler decides
// where the lines go; by default the standard error stream).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(wkeLog)
