/*
 * Uses ICU to judge whether names and hosts may show in their Unicode form. staysHighlyRestrictive
 * tests one name with a shared checker, skeletonOf reduces a text to the form its look-alikes have
 * in common, and showsAsUnicodeHost applies both to the labels of a host that are not ASCII. The
 * checker is built at first use and only read afterwards. The two code point lookups at the end do
 * not use it.
 */
#include "platform/markdown/SpoofCheck.h"

#include <QUrl>

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <memory>

namespace orvanta::platform::markdown {

namespace {

const UChar* utf16(QStringView text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

struct CheckerDeleter {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};
using Checker = std::unique_ptr<USpoofChecker, CheckerDeleter>;

// Configured once; ICU's checks on a configured checker are safe from any thread.
Checker makeChecker() {
    UErrorCode status = U_ZERO_ERROR;
    Checker checker(uspoof_open(&status));
    // This replaces the whole set of checks, so it has to come before setAllowedChars, which
    // switches on the character limit check by itself.
    uspoof_setChecks(checker.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &status);
    uspoof_setRestrictionLevel(checker.get(), USPOOF_HIGHLY_RESTRICTIVE);
    // Identifier_Status=Allowed: the recommended characters and those included for use in identifiers.
    USet* allowed = uset_openEmpty();
    uset_addAll(allowed, uspoof_getRecommendedSet(&status));
    uset_addAll(allowed, uspoof_getInclusionSet(&status));
    uspoof_setAllowedChars(checker.get(), allowed, &status);
    uset_close(allowed);
    // ICU calls do nothing once `status` holds a failure, so this one test covers the calls above
    // that take it.
    if (U_FAILURE(status))
        qFatal("ICU spoof checker: %s", u_errorName(status));
    return checker;
}

const USpoofChecker* checker() {
    static const Checker instance = makeChecker();
    return instance.get();
}

bool isPlainAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

bool staysHighlyRestrictive(QStringView name) {
    // ASCII names pass without the checker, so the allowed set is not applied to them.
    if (name.isEmpty() || isPlainAscii(name))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t failed = uspoof_check2(checker(), utf16(name), int32_t(name.size()), nullptr, &status);
    return U_SUCCESS(status) && failed == 0;
}

QString skeletonOf(QStringView text) {
    if (text.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // A skeleton is seldom longer than a few times its text.
    QString skeleton(std::max<qsizetype>(16, 4 * text.size()), Qt::Uninitialized);
    int32_t length = uspoof_getSkeleton(checker(), 0, utf16(text), int32_t(text.size()),
                                        reinterpret_cast<UChar*>(skeleton.data()), int32_t(skeleton.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU has returned the length it needs. The status is cleared because a call
        // given a failed one would do nothing.
        status = U_ZERO_ERROR;
        skeleton.resize(length);
        length = uspoof_getSkeleton(checker(), 0, utf16(text), int32_t(text.size()),
                                    reinterpret_cast<UChar*>(skeleton.data()), int32_t(skeleton.size()), &status);
    }
    if (U_FAILURE(status))
        return text.toString();
    skeleton.resize(length);
    return skeleton;
}

bool showsAsUnicodeHost(const QString& host) {
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return false;
    const QString unicode = QUrl::fromAce(ace, QUrl::IgnoreIDNWhitelist);
    for (const QStringView label : QStringView(unicode).tokenize(u'.')) {
        if (isPlainAscii(label))
            continue;
        // The second test is for labels that pass the first by keeping to one script: Cyrillic
        // "асе" passes, but its skeleton is the Latin "ace", so the host is refused.
        if (!staysHighlyRestrictive(label) || isPlainAscii(skeletonOf(label)))
            return false;
    }
    return true;
}

// Expects a whole code point, so a surrogate pair has to be combined before the call.
bool isDefaultIgnorable(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool isBidiControl(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_BIDI_CONTROL);
}

} // namespace orvanta::platform::markdown
