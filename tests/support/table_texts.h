#pragma once
// Which language a shown text comes from: every text of the text table,
// German and English, looked up as a window shows it (mnemonic marks taken
// out, line ends and outer blanks evened), and the texts a window shows.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QWidget>

#include <vector>

#include "support/caption_fit.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/text_table.h"

namespace test_support {

class TableTexts {
public:
    static constexpr int kGermanOnly = 1;
    static constexpr int kEnglishOnly = 2;

    TableTexts() {
        for (const int32_t lang : {kLangGerman, kLangEnglish})
            for (int32_t id = 0; id < kLangTextCount; ++id) {
                const QString text = AsShown(GetLangTextFor(id, lang));
                if (!text.isEmpty()) languages_[text] |= lang;
            }
    }

    // 0 for a text that is not in the table, else the languages it is a text
    // of: kGermanOnly, kEnglishOnly or both.
    int LanguagesOf(const QString& shown) const { return languages_.value(AsShown(shown), 0); }

    static QString AsShown(QString text) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return text.trimmed();
    }

private:
    QHash<QString, int> languages_;
};

struct ShownText {
    QString where;
    QString text;
};

inline QString NameOf(const QWidget* w) {
    return QString::fromLatin1(w->metaObject()->className()) +
           (w->objectName().isEmpty() ? QString() : QLatin1Char(' ') + w->objectName());
}

// Every text the window shows now: its title, the captions, titles, tabs,
// hints, list headers and choices of its visible controls, and the painted
// captions of flat buttons (their accessible names).
inline std::vector<ShownText> ShownTexts(QWidget& window) {
    std::vector<ShownText> texts;
    const auto add = [&](const QWidget* w, const QString& what, const QString& text) {
        if (!text.trimmed().isEmpty()) texts.push_back({NameOf(w) + QLatin1Char(' ') + what, text});
    };
    add(&window, QStringLiteral("title"), window.windowTitle());
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->isWindow()) continue;
        add(w, QStringLiteral("hint"), w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w)) add(w, QStringLiteral("text"), PlainText(label));
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, QStringLiteral("text"), button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) add(w, QStringLiteral("title"), group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) add(w, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto* box = dynamic_cast<TPaintBox32*>(w)) add(w, QStringLiteral("caption"), box->accessibleName());
        if (auto* bar = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < bar->count(); ++i) add(w, QStringLiteral("tab"), bar->tabText(i));
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) add(w, QStringLiteral("choice"), combo->itemText(i));
        if (auto* header = qobject_cast<QHeaderView*>(w); header != nullptr && header->model() != nullptr)
            for (int i = 0; i < header->count(); ++i)
                add(w, QStringLiteral("header"), header->model()->headerData(i, header->orientation()).toString());
    }
    return texts;
}

// One line per text that the table has in the other language only.
inline QStringList TextsInTheOtherLanguage(QWidget& window, const TableTexts& table, int32_t lang) {
    const int other = lang == kLangGerman ? TableTexts::kEnglishOnly : TableTexts::kGermanOnly;
    QStringList wrong;
    for (const ShownText& t : ShownTexts(window)) {
        // A text of several lines may join several texts of the table.
        QStringList parts{t.text};
        if (t.text.contains(QLatin1Char('\n'))) parts << t.text.split(QLatin1Char('\n'));
        for (const QString& part : parts)
            if (table.LanguagesOf(part) == other)
                wrong << QStringLiteral("%1 '%2' is %3").arg(t.where, part, lang == kLangGerman ? "English" : "German");
    }
    return wrong;
}

}  // namespace test_support
