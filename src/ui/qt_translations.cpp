#include "qt_translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace hanhex::ui {

bool InstallQtTranslations(QCoreApplication& application, const QString& directory) {
  const QString folder = directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
  const QString name = QStringLiteral("qtbase");
  const QString prefix = QStringLiteral("_");
  auto translator = std::make_unique<QTranslator>(&application);
  const QLocale user;
  bool loaded = translator->load(user, name, prefix, folder);
  if (!loaded) {
    // Qt has one file per script for some languages, named after the region
    // that writes it most (zh_CN, zh_TW, pt_BR): the language and script of
    // the user's first choice in their likeliest region finds it.
    const QStringList languages = user.uiLanguages();
    const QLocale first = languages.isEmpty() ? user : QLocale(languages.first());
    const QLocale likeliest(first.language(), first.script(), QLocale::AnyTerritory);
    loaded = likeliest.language() != QLocale::C && translator->load(likeliest, name, prefix, folder);
  }
  if (!loaded) return false;
  return application.installTranslator(translator.release());
}

}  // namespace hanhex::ui
