#include "platform/gui/own_pages.h"

#include "core/program_context.h"
#include "view/missing_page.h"

QString FirstRunPagePath(const QString& programFolder) {
    return JoinPath(programFolder, QString::fromLatin1(kFirstRunPageName));
}

QByteArray FirstRunPageHtml() {
    QString body;
    for (const QString& step : {
             QStringLiteral("1. 上の段の地域の一覧から、見る地域を選びます。"
                            "その地域の番組表が、ここに表示されます。"),
             QStringLiteral("2. 「取込地域」で、番組表を取り込む地域に印を付けます。"),
             QStringLiteral(
                 "3. 「取込む」をクリックすると、番組表サービスから番組表を取り込みます。"),
             QStringLiteral(
                 "番組表サービスのアドレスは「設定」で変えられます。見本のサービスで試すときは、"
                 "dravolin-sample-service を起動してから「取込む」をクリックします。"),
         }) {
        body += OwnParagraphHtml(step);
    }
    return OwnPageHtml(QStringLiteral("はじめに"), body).toUtf8();
}
