#include "platform/FontSetup.h"

#include <QTest>
#include <fontconfig/fontconfig.h>

namespace {

// What `config` gives `pattern`: its best face with the rendering settings, and the faces
// after it that text falls back on, as the matched patterns' text.
QByteArrayList facesFor(FcConfig *config, const QByteArray &pattern)
{
    FcPattern *asked = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern.constData()));
    FcConfigSubstitute(config, asked, FcMatchPattern);
    FcDefaultSubstitute(asked);
    QByteArrayList faces;
    FcResult result;
    const auto add = [&faces](FcPattern *face) {
        FcChar8 *text = FcNameUnparse(face);
        faces.append(reinterpret_cast<const char *>(text));
        FcStrFree(text);
    };
    if (FcPattern *best = FcFontMatch(config, asked, &result)) {
        add(best);
        FcPatternDestroy(best);
    }
    if (FcFontSet *fallbacks = FcFontSort(config, asked, FcTrue, nullptr, &result)) {
        for (int i = 0; i < fallbacks->nfont; ++i) add(fallbacks->fonts[i]);
        FcFontSetDestroy(fallbacks);
    }
    FcPatternDestroy(asked);
    return faces;
}

FcConfig *built(FcConfig *config)
{
    FcConfigBuildFonts(config);
    return config;
}

} // namespace

// The start reads the system's font configuration its own way; every text must get the
// face and settings fontconfig's own loader would give it.
class TestFontSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void facesAreFontconfigsOwn_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::newRow("interface") << QByteArray("Inter:pixelsize=11");
        QTest::newRow("interface black") << QByteArray("Inter:pixelsize=10:weight=210");
        QTest::newRow("icons, bold") << QByteArray("Material Icons:pixelsize=13:weight=200");
        QTest::newRow("code") << QByteArray("JetBrains Mono:pixelsize=9:weight=200");
        QTest::newRow("formulas") << QByteArray("DejaVu Serif:pixelsize=14:slant=100");
        QTest::newRow("generic sans") << QByteArray("sans-serif:pixelsize=12");
        QTest::newRow("generic mono") << QByteArray("monospace");
        QTest::newRow("a face not installed") << QByteArray("Helvetica:pixelsize=12");
        QTest::newRow("a language") << QByteArray(":lang=ja");
    }
    void facesAreFontconfigsOwn()
    {
        QFETCH(QByteArray, pattern);
        FcConfig *own = built(FcInitLoadConfig());
        FcConfig *ours = built(FontSetup::loadSystemConfiguration());
        const QByteArrayList expected = facesFor(own, pattern);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(facesFor(ours, pattern), expected);
        FcConfigDestroy(own);
        FcConfigDestroy(ours);
    }
};

QTEST_GUILESS_MAIN(TestFontSetup)
#include "test_font_setup.moc"
