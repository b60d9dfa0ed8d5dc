#pragma once

#include <QCoreApplication>
#include <QString>

namespace hanhex::ui {

/// Installs into `application` Qt's own translations (qtbase: the edit box's
/// menu, the message box's buttons, the command line's help) for the user's
/// language as QLocale() reads it from LANGUAGE, LC_ALL, LC_MESSAGES and
/// LANG, from `directory` (Qt's translations folder unless given). A
/// region Qt ships no file for takes its language's file in the same script
/// (zh_HK Traditional Chinese as zh_TW, zh_SG Simplified as zh_CN). Returns
/// false, with Qt's English left in place and nothing printed, where there is
/// no such file or it cannot be read.
bool InstallQtTranslations(QCoreApplication& application, const QString& directory = {});

}  // namespace hanhex::ui
