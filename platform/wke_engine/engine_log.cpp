/*
 * Defines the "wke" logging category that the engine's warnings go to.
 */
#include "platform/wke_engine/engine_log.h"

Q_LOGGING_CATEGORY(wkeLog, "wke")
