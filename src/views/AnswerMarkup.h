#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <memory>
#include <vector>

struct TextRunAppearance;
class StyledTextMarkup;

// Rich-text markup of answer text for Text items (textFormat Text.RichText): inline
// Markdown styling of a text run, and the colouring of code and diagram cards. Every
// character of the answer is escaped; only the styling takes effect.
class AnswerMarkup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit AnswerMarkup(QObject *parent = nullptr);
    ~AnswerMarkup() override;

    // Bold, italic and code spans of one text run (FormattedTextView).
    Q_INVOKABLE QString formatted(const QString &text, double fontSize, const QColor &baseColor,
                                  const QColor &boldColor, const QColor &accentColor,
                                  bool forceBold, const QString &fontFamily,
                                  const QString &monospaceFamily);
    // Keyword, string and comment colours of a code card.
    Q_INVOKABLE static QString code(const QString &code);
    // Arrows and box-drawing characters of a diagram in the accent colour.
    Q_INVOKABLE static QString diagram(const QString &content, const QColor &labelColor,
                                       const QColor &accentColor);

private:
    // Every streamed piece restyles the growing run: the styles of the few appearances the
    // views use are worked out once and kept.
    const StyledTextMarkup &markupFor(const TextRunAppearance &appearance);
    std::vector<std::pair<TextRunAppearance, std::unique_ptr<StyledTextMarkup>>> m_markups;
};
