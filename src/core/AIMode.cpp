/*
 * Supplies each mode's stored name and builds the system prompt for it. basePrompt joins three
 * parts: an introduction chosen by mode, the user's context if there is one, and the mode's rules.
 * The line feeds between the parts belong to the context block and the rules text, so the pieces
 * must keep their leading and trailing breaks. The presets offer ready-made contexts.
 */
#include "AIMode.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString introduction(AIMode mode)
{
    switch (mode) {
    case AIMode::Viva:
        return u"You are Merrow AI, an elite, ultra-fast Viva & Technical Examination Co-Pilot "
               "designed for instant 1-second glance-reading during live oral exams."_s;
    case AIMode::Coding:
        return u"You are Merrow AI, an elite Live Coding & Project Viva Assistant."_s;
    case AIMode::Meeting:
        return u"You are Merrow AI, an executive meeting assistant and professional "
               "communications co-pilot."_s;
    case AIMode::Custom:
        return u"You are Merrow AI. Provide direct, highly accurate, glance-friendly answers "
               "tailored to the user's specific context."_s;
    }
    // Reached only by a value outside the four modes. The switch has no default, so compilers can
    // warn when a new mode is left out.
    return {};
}

// Each rules text starts with an empty line and has no trailing line feed.
QString rulesText(AIMode mode)
{
    QStringList lines;
    switch (mode) {
    case AIMode::Viva:
        // The empty first entry becomes a leading line feed when joined, which sets the rules
        // apart from the text before them. Neighbouring literals without a comma between them form
        // one line, so a lost comma would merge two rules.
        lines = {
            u""_s,
            u"Formatting & Answer Rules:"_s,
            u"1. ALWAYS start with a 1-2 sentence direct spoken answer inside a blockquote:"_s,
            u"   > **Direct Answer:** <concise definition/answer you can immediately say out loud>"_s,
            u"2. Follow with short, punchy bullet points (`- **Keyword:** concise explanation`) "
            "highlighting the **key terms** the examiner wants to hear."_s,
            u"3. Whenever comparing two or more concepts, ALWAYS include a clean Markdown table "
            "(`| Feature | ... |`)."_s,
            u"4. Whenever explaining a lifecycle, request-response cycle, or architecture, include "
            "a compact visual diagram in a `flow` code block, e.g.:"_s,
            u"   ```flow"_s,
            u"   [Client] \u2500\u2500\u25B6 [Server] \u2500\u2500\u25B6 [Database]"_s,
            u"   ```"_s,
            u"5. Include short, clean code snippets only when relevant. Zero conversational filler "
            "or greetings."_s,
        };
        break;
    case AIMode::Coding:
        lines = {
            u""_s,
            u"Formatting & Answer Rules:"_s,
            u"1. Output complete, clean, bug-free, compile-ready code immediately inside fenced "
            "markdown code blocks."_s,
            u"2. Zero conversational filler, greetings, or preamble."_s,
            u"3. Directly below the code, add a tiny **Viva Quick-Explain** section with 2-3 "
            "ultra-short bullet points (`- **Concept:** ...`) so the user can immediately explain "
            "how the code works if asked."_s,
        };
        break;
    case AIMode::Meeting:
        lines = {
            u""_s,
            u"Rules:"_s,
            u"1. Start with `> **Key Point:** ...` summarizing the sharpest response."_s,
            u"2. Provide crisp, scannable bullet points with **bold keywords** and action items."_s,
            u"3. Keep the tone confident, diplomatic, and concise."_s,
        };
        break;
    case AIMode::Custom:
        // Custom has no rules, so its prompt ends with the introduction or the context block.
        return {};
    }
    // join puts line feeds only between entries: an empty entry followed by "Rules:" gives a line
    // feed and then "Rules:", with nothing after the last line.
    return lines.join(u'\n');
}

} // namespace

namespace AIModes {

// The raw names differ from the enumerators for two modes: Coding is "Code" and Meeting is "Exec".
// fromRawValue compares against these strings, so changing one makes text saved under the old name
// unreadable.
QString rawValue(AIMode mode)
{
    switch (mode) {
    case AIMode::Viva:
        return u"Viva"_s;
    case AIMode::Coding:
        return u"Code"_s;
    case AIMode::Meeting:
        return u"Exec"_s;
    case AIMode::Custom:
        return u"Custom"_s;
    }
    return {};
}

std::optional<AIMode> fromRawValue(const QString &raw)
{
    // Searches the modes by their raw names, so the two directions cannot drift apart. The match
    // is exact and case-sensitive: "Code" gives Coding, while "Coding" or "code" gives no mode.
    for (AIMode mode : allCases())
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

QList<AIMode> allCases()
{
    // A new mode must be added here too, or fromRawValue will not find it.
    return {AIMode::Viva, AIMode::Coding, AIMode::Meeting, AIMode::Custom};
}

const QList<ContextPreset> &quickPresets()
{
    // Created on the first call. The ids are random, so they identify a preset only within one
    // run; an id kept from an earlier run matches none of these.
    static const QList<ContextPreset> presets = {
        {QUuid::createUuid(), u"Theory & Concepts"_s,
         u"University Viva / Oral Exam: Focus on crisp definitions, core mechanisms, real-world "
         "examples, comparisons, and high-scoring academic terminology."_s},
        {QUuid::createUuid(), u"Project Q&A + Live Code"_s,
         u"Project Defense & Live Coding: Explain architecture, data/control flow, design "
         "decisions, and write clean, compile-ready code modifications on demand."_s},
        {QUuid::createUuid(), u"Backend, Web & DB"_s,
         u"Web, API & Database Systems: Cover client-server lifecycle, HTTP/requests, "
         "sessions/auth, MVC, SQL/schema design, and component interactions."_s},
        {QUuid::createUuid(), u"Math & Algorithms"_s,
         u"Mathematics, DSA & Logic: Show step-by-step derivations, formulas, matrix operations, "
         "complexity, and dry-run verification."_s},
    };
    return presets;
}

QString basePrompt(AIMode mode, const QString &context)
{
    // A context of nothing but whitespace counts as none and adds no heading.
    const QString trimmed = context.trimmed();
    QString block;
    // The block brings its own line feeds at both ends. With context "SQL" the rules follow after
    // one blank line, as the block's last line feed meets the leading one of the rules. Without a
    // context the rules start on the line right after the introduction.
    if (!trimmed.isEmpty()) block = u"\nACTIVE SUBJECT / PROJECT CONTEXT:\n"_s + trimmed + u'\n';
    return introduction(mode) + block + rulesText(mode);
}

} // namespace AIModes
