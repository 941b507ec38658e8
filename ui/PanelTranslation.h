#pragma once

class QCoreApplication;

// Installs the translation of the panel's texts for the system's language, when one is
// installed beside the program (share/velkcontrol/translations/velkcontrol_<language>.qm).
// The texts in the code are the English originals, so without a translation nothing changes.
void InstallPanelTranslation(QCoreApplication &app);
