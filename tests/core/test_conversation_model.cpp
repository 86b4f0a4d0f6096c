/*
 * Pins down the fixed texts and keys the conversation code depends on: the raw strings of modes
 * and tabs, the preset questions, the wording of the system prompts and the record a message is
 * stored as. Table-driven checks come in pairs, where the slot ending in _data fills rows and Qt
 * Test runs its partner once per row. The tests share no state, so they can run singly or in
 * another order. Changing a prompt text or a raw value in the core code means changing the
 * expected values here too.
 */
#include "core/AIMode.h"
#include "core/ChatMessage.h"
#include "core/HUDTab.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestConversationModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawValues_data();
    void rawValues();
    void presetsAreStable();
    void basePrompt_data();
    void basePrompt();
    void vivaRulesLength();
    void messageRecordKeys();
};

void TestConversationModel::rawValues_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("mode"); // -1: no value
    QTest::addColumn<int>("tab");
    QTest::newRow("Viva") << u"Viva"_s << int(AIMode::Viva) << -1;
    // The raw value differs from the enumerator's name here, so renaming the enumerator must not
    // change the string.
    QTest::newRow("Exec is meeting") << u"Exec"_s << int(AIMode::Meeting) << -1;
    // Matching is case-sensitive: "viva" yields no mode although "Viva" does.
    QTest::newRow("lower case mode") << u"viva"_s << -1 << -1;
    QTest::newRow("Code") << u"Code"_s << int(AIMode::Coding) << -1;
    QTest::newRow("Phone Sync") << u"Phone Sync"_s << -1 << int(HUDTab::LiveChat);
    QTest::newRow("lower-case s") << u"Phone sync"_s << -1 << -1;
    QTest::newRow("AI") << u"AI"_s << -1 << int(HUDTab::AiAssistant);
    QTest::newRow("Browser") << u"Browser"_s << -1 << int(HUDTab::StealthWeb);
}

void TestConversationModel::rawValues()
{
    QFETCH(QString, raw);
    QFETCH(int, mode);
    QFETCH(int, tab);
    const auto m = AIModes::fromRawValue(raw);
    // A column of -1 expects an empty optional, and 0 or more expects a value. Comparing presence
    // first makes the dereference below match the row.
    QCOMPARE(m.has_value(), mode >= 0);
    if (m) {
        QCOMPARE(int(*m), mode);
        // The way back must give the same string, so a saved mode can be read again.
        QCOMPARE(AIModes::rawValue(*m), raw);
    }
    const auto t = HUDTabs::fromRawValue(raw);
    QCOMPARE(t.has_value(), tab >= 0);
    if (t) QCOMPARE(int(*t), tab);
}

void TestConversationModel::presetsAreStable()
{
    const auto &a = AIModes::quickPresets();
    QCOMPARE(a.size(), 4);
    QCOMPARE(a.first().title, u"Theory & Concepts"_s);
    QCOMPARE(a.last().title, u"Math & Algorithms"_s);
    // The second call must give the same ids in the same order, so ids made afresh on each call
    // would fail.
    const auto &b = AIModes::quickPresets();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(a.at(i).id, b.at(i).id);
}

void TestConversationModel::basePrompt_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QString>("expectedEnd");
    const QString vivaIntroEnd = u"during live oral exams."_s;
    QTest::newRow("viva empty") << int(AIMode::Viva) << QString()
                                << vivaIntroEnd + u"\nFormatting & Answer Rules:"_s << QString();
    // Whitespace alone counts as no context: the rules follow the introduction directly, without a
    // context heading.
    QTest::newRow("viva blank") << int(AIMode::Viva) << u"  \n\t \n"_s
                                << vivaIntroEnd + u"\nFormatting & Answer Rules:"_s << QString();
    // The context is trimmed at both ends, so "  OS  \n" becomes "OS", followed by one blank line
    // before the rules.
    QTest::newRow("viva word") << int(AIMode::Viva) << u"  OS  \n"_s
                               << vivaIntroEnd +
                                      u"\nACTIVE SUBJECT / PROJECT CONTEXT:\nOS\n\nFormatting"_s
                               << QString();
    QTest::newRow("inner spaces kept")
        << int(AIMode::Meeting) << u" a  b "_s
        << u"co-pilot.\nACTIVE SUBJECT / PROJECT CONTEXT:\na  b\n\nRules:"_s
        << u"diplomatic, and concise."_s;
    QTest::newRow("custom empty") << int(AIMode::Custom) << QString() << QString()
                                  << u"tailored to the user's specific context."_s;
    // This mode has no rules after the context, so the prompt ends with the newline that closes
    // the context block.
    QTest::newRow("custom context") << int(AIMode::Custom) << u" DB "_s << QString()
                                    << u"context.\nACTIVE SUBJECT / PROJECT CONTEXT:\nDB\n"_s;
}

void TestConversationModel::basePrompt()
{
    QFETCH(int, mode);
    QFETCH(QString, context);
    QFETCH(QString, expectedStart);
    QFETCH(QString, expectedEnd);
    const QString prompt = AIModes::basePrompt(AIMode(mode), context);
    // The text may stand anywhere in the prompt, whatever the column's name says. An empty column
    // skips its check.
    if (!expectedStart.isEmpty()) QVERIFY2(prompt.contains(expectedStart), qPrintable(prompt));
    if (!expectedEnd.isEmpty()) QVERIFY2(prompt.endsWith(expectedEnd), qPrintable(prompt));
    if (AIMode(mode) == AIMode::Custom && context.trimmed().isEmpty())
        QCOMPARE(prompt,
                 u"You are Merrow AI. Provide direct, highly accurate, glance-friendly answers "
                 "tailored to the user's specific context."_s);
}

void TestConversationModel::vivaRulesLength()
{
    const QString intro = AIModes::basePrompt(AIMode::Custom, {}); // no rules
    Q_UNUSED(intro);
    const QString viva = AIModes::basePrompt(AIMode::Viva, {});
    // The slice begins with the newline before the heading, so that newline counts towards the
    // lengths below.
    const qsizetype rulesStart = viva.indexOf(u"\nFormatting"_s);
    const QString rules = viva.mid(rulesStart);
    QCOMPARE(rules.size(), 733);
    // The 12 extra bytes come from non-ASCII characters: one that takes three bytes in UTF-8 but
    // one QChar adds two. A file read in the wrong encoding would upset these two numbers.
    QCOMPARE(rules.toUtf8().size(), 745);
    const QString coding = AIModes::basePrompt(AIMode::Coding, {});
    QCOMPARE(coding.mid(coding.indexOf(u"\nFormatting"_s)).size(), 379);
    const QString meeting = AIModes::basePrompt(AIMode::Meeting, {});
    QCOMPARE(meeting.mid(meeting.indexOf(u"\nRules:"_s)).size(), 215);
}

void TestConversationModel::messageRecordKeys()
{
    const ChatMessage withImage(u"user"_s, u"q"_s, u"AAAA"_s);
    const ChatMessage plain(u"assistant"_s, u"a"_s);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in order
    // of insertion.
    QCOMPARE(withImage.toJson().keys(),
             (QStringList{u"content"_s, u"id"_s, u"imageBase64"_s, u"role"_s, u"timestamp"_s}));
    // Without an image the key is left out altogether, not stored as an empty string.
    QVERIFY(!plain.toJson().contains(u"imageBase64"_s));
    QVERIFY(ChatMessage(u"user"_s, u"q"_s).id != ChatMessage(u"user"_s, u"q"_s).id);
}

QTEST_GUILESS_MAIN(TestConversationModel)
#include "test_conversation_model.moc"
