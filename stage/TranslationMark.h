#pragma once

// Marks a text for Qt's translation tools, which read the sources, in the context given (the
// panel's, "VelkControl" or "dlgSetPosition"); nothing here needs Qt itself.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(strContext, strText) strText
#endif
