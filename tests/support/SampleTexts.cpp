/*
 * Makes sample text that is the same for the same arguments. The sized texts grow by whole lines
 * or paragraphs until they are long enough and are then cut, so the end may fall in the middle of
 * a line.
 */
#include "support/SampleTexts.h"

namespace orvanta::test {

QString chineseParagraph() {
    return QStringLiteral("我们的服务器从昨天晚上开始就一直出现问题。每隔大约十分钟，网站就会变得非常慢，然后返回五零二"
                          "错误。我已经检查了日志"
                          "文件，发现数据库连接池经常被占满，而且内存使用率一直在百分之九十以上。重启服务之后问题会暂时"
                          "消失，但是过一段时间又会"
                          "重新出现。请问应该从哪里开始排查这个问题？");
}
QString japaneseParagraph() {
    return QStringLiteral("昨日の夜からサーバーの調子がおかしくて、十分ごとにウェブサイトがとても遅くなり、そのあと五百"
                          "二のエラーが返ってきます。"
                          "ログを確認したところ、データベースの接続プールがいつもいっぱいになっていて、メモリの使用率も"
                          "九十パーセントを超えたまま"
                          "でした。サービスを再起動すると一時的に直りますが、しばらくするとまた同じ問題が起きます。どこ"
                          "から調べればよいでしょうか。");
}

QString shellListing(qsizetype length, int seed) {
    QString out;
    // Every value comes from i, even numbers giving a file line and odd ones a process line. For i
    // = 2 the size is 1000 + 74 = 1074, the time 13:02 and the name upstream-2.conf. A seed of 2
    // therefore starts with the line that is third for seed 0.
    for (int i = seed; out.size() < length; ++i) {
        if (i % 2 == 0)
            out += QStringLiteral("-rw-r--r--  1 www-data www-data %1 Dec 17 13:%2 upstream-%3.conf\n")
                       .arg(1000 + i * 37 % 90000, 6)
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(i);
        else
            out += QStringLiteral("www-data %1  %2.%3  1.4 %4 %5 ?        S    13:%6   0:%7 php-fpm: pool www\n")
                       .arg(2000 + i * 13 % 30000, 7)
                       .arg(i % 9)
                       .arg(i % 10)
                       .arg(250000 + i * 101 % 9000)
                       .arg(40000 + i * 7 % 9000)
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 10, 2, 10, QLatin1Char('0'));
    }
    return out.left(length);
}

// The number in front makes each repeat differ from the one before. It also makes the text grow
// when the paragraph is empty, so the loop ends.
QString repeatedProse(const QString& paragraph, qsizetype length) {
    QString out;
    for (int i = 1; out.size() < length; ++i)
        out += QStringLiteral("(%1) ").arg(i) + paragraph + QLatin1Char('\n');
    return out.left(length);
}

} // namespace orvanta::test
