#include "platform/gui/web_profile.h"

#include "platform/gui/local_files.h"
#include "platform/gui/program_fonts.h"
#include "platform/gui/request_filter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <unistd.h>

namespace {

void AppendChromiumFlag(QByteArray& flags, const QByteArray& flag) {
    if (flags.split(' ').contains(flag)) {
        return;
    }
    if (!flags.isEmpty()) {
        flags += ' ';
    }
    flags += flag;
}

std::function<MissingPageContext()>& MissingPageSource() {
    static std::function<MissingPageContext()> source;
    return source;
}

// The program's fonts, so that the panes look the same under every locale (under the C locale the
// engine would otherwise take a Latin font, and the upper pane's channel header would not fit its
// strip).
void UseJapaneseFonts(QWebEngineSettings* settings) {
    const QString font = QString::fromLatin1(kProgramFont);
    for (const QWebEngineSettings::FontFamily family :
         {QWebEngineSettings::StandardFont, QWebEngineSettings::SerifFont,
          QWebEngineSettings::SansSerifFont, QWebEngineSettings::CursiveFont,
          QWebEngineSettings::FantasyFont, QWebEngineSettings::PictographFont}) {
        settings->setFontFamily(family, font);
    }
    settings->setFontFamily(QWebEngineSettings::FixedFont, QString::fromLatin1(kProgramFixedFont));
}

} // namespace

void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The view's scene graph would otherwise keep compiled shaders in the user's cache folder.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        AppendChromiumFlag(flags, QByteArrayLiteral("--disable-gpu"));
    }
    // One renderer for the pages of one site: both panes' listings share it. Without this, every
    // listing the program opened started a renderer of its own (our scheme's addresses have no
    // host), which cost a day click more than the page itself.
    AppendChromiumFlag(flags, QByteArrayLiteral("--process-per-site"));
    // The engine's own pages (an address that cannot be reached, say) read Japanese, whatever the
    // session's locale.
    if (!flags.contains("--lang=")) {
        AppendChromiumFlag(flags, QByteArrayLiteral("--lang=ja"));
    }
    if (!flags.isEmpty()) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    RegisterLocalFilesScheme();
}

QWebEngineProfile* SharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (profile) {
        return profile;
    }
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setHttpAcceptLanguage(QStringLiteral("ja"));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });

    // Local pages fetch nothing from the network; their pictures come through the local scheme,
    // which the filter narrows to pictures, styles and fonts.
    profile->setUrlRequestInterceptor(new RequestFilter(profile));
    InstallLocalFilesHandler(profile, [] {
        const auto& source = MissingPageSource();
        return source ? source() : MissingPageContext{};
    });
    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    UseJapaneseFonts(settings);
    return profile;
}

void SetMissingPageContext(std::function<MissingPageContext()> context) {
    MissingPageSource() = std::move(context);
}

MissingPageContext CurrentMissingPageContext() {
    const auto& source = MissingPageSource();
    return source ? source() : MissingPageContext{};
}
