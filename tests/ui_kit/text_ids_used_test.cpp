// Every text id the program's sources use has a wording in both languages.
// The sources are read for the ids they pass to the text table and to the
// routines that look a text up by its id: literal ids, both ids of a
// conditional, named constants, arrays and lists of ids, and tables of
// structures whose member is an id. A used id without a wording shows an
// empty caption, hint or instruction.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/program_sources.h"
#include "ui_kit/text_table.h"

namespace {

using Sources = std::map<QString, QString>;

// Routines that take text ids, with the argument positions that are ids and
// the number of arguments the routine has (0: any).
struct IdSink {
    const char* name;
    std::vector<int> positions;
    int arity;
};
const IdSink kIdSinks[] = {
    {"GetLangText", {0}, 1},
    {"GetLangTextFor", {0}, 2},
    {"Text", {0}, 1},   // the correction wizard's and the wizards' short form
    {"T", {0}, 1},      // the report pages' short form
    {"label", {0}, 1},  // the audio device dialog's label maker
    {"CaptionFor", {0}, 1},
    {"SetLabel", {0}, 1},
    {"Format", {0}, 2},
    {"PaintButtonText", {1}, 2},
    {"ShowMessageIds", {0, 1, 2, 3, 4}, 0},
    {"ShowMessageText", {1, 2, 3, 4}, 0},
    {"AskMessage", {1, 2, 3, 4, 5}, 0},
    {"AskMessageIds", {0, 1, 2, 3, 4, 5}, 0},
    {"AskFileQuestion", {1, 3, 4, 5, 6}, 0},
    {"FieldLabel", {0}, 3},
    {"PrintIdLine", {0}, 2},
    {"NewFlatButton", {1}, 3},
    {"NewButton", {2}, 4},
    {"SetupFlatButton", {1}, 3},
    {"SetUpSettingsDialog", {1}, 2},
    {"SwitchOff", {0}, 0},
};

// Ids that have no wording on purpose: the texts they would complete stand
// alone in both languages.
const std::set<int32_t> kEmptyOnPurpose = {51, 508, 629};

// The text table itself is what is checked, not a user of it.
Sources ProgramSourceTexts() {
    Sources sources = test_support::ProgramSources();
    sources.erase(QStringLiteral("ui_kit/text_table_data.cpp"));
    return sources;
}

bool OpensBracket(QChar c) { return c == u'(' || c == u'[' || c == u'{'; }
bool ClosesBracket(QChar c) { return c == u')' || c == u']' || c == u'}'; }

// The top-level parts of the bracketed group that opens at `open`, split at
// commas; nullopt when the group does not close.
std::optional<QStringList> GroupParts(const QString& text, qsizetype open) {
    QStringList parts;
    QString current;
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (OpensBracket(c)) {
            if (++depth > 1) current += c;
        } else if (ClosesBracket(c)) {
            if (--depth == 0) {
                if (!current.trimmed().isEmpty() || !parts.isEmpty()) parts << current;
                return parts;
            }
            current += c;
        } else if (c == u',' && depth == 1) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    return std::nullopt;
}

class IdReader {
public:
    explicit IdReader(const Sources& sources) : sources_(sources) {
        static const QRegularExpression constant(QStringLiteral(R"(constexpr\s+[\w:]+\s+(k\w+)\s*=\s*(\d+)\s*;)"));
        for (const auto& [path, text] : sources)
            for (const auto& m : constant.globalMatch(text)) constants_[m.captured(1)].insert(m.captured(2).toInt());
    }

    // Every id used, with a file that uses it.
    std::map<int32_t, QString> UsedIds() {
        std::map<int32_t, QString> used;
        for (const IdSink& sink : kIdSinks) {
            const QRegularExpression call(QStringLiteral(R"((?<![\w.>:])%1\s*\()").arg(QLatin1String(sink.name)));
            for (const auto& [path, text] : sources_) {
                for (const auto& m : call.globalMatch(text)) {
                    const std::optional<QStringList> args = GroupParts(text, m.capturedEnd() - 1);
                    if (!args || (sink.arity != 0 && args->size() != sink.arity)) continue;
                    for (int position : sink.positions) {
                        if (position >= args->size()) continue;
                        for (int32_t id : Evaluate((*args)[position], text, 0)) used.emplace(id, path);
                    }
                }
            }
        }
        return used;
    }

private:
    std::set<int32_t> Evaluate(const QString& expression, const QString& text, int depth) {
        const QString e = expression.trimmed();
        std::set<int32_t> ids;
        if (depth > 4 || e.isEmpty()) return ids;
        static const QRegularExpression number(QStringLiteral(R"(^\d+$)"));
        static const QRegularExpression named(QStringLiteral(R"(^k\w+$)"));
        static const QRegularExpression indexed(QStringLiteral(R"(^(\w+)\s*\[[^\]]*\]$)"));
        static const QRegularExpression member(QStringLiteral(R"(^[\w\[\]().>\-\s]*?[.>]\s*(\w+)$)"));
        static const QRegularExpression variable(QStringLiteral(R"(^[a-z]\w*$)"));
        if (number.match(e).hasMatch()) return {e.toInt()};
        if (const qsizetype q = TopLevel(e, u'?'); q >= 0) {
            const QString branches = e.mid(q + 1);
            if (const qsizetype colon = TopLevel(branches, u':'); colon >= 0) {
                ids = Evaluate(branches.left(colon), text, depth + 1);
                for (int32_t id : Evaluate(branches.mid(colon + 1), text, depth + 1)) ids.insert(id);
            }
            return ids;
        }
        if (named.match(e).hasMatch()) return Constant(e, text);
        if (const auto m = indexed.match(e); m.hasMatch()) return ArrayIds(m.captured(1), text, depth);
        if (const auto m = member.match(e); m.hasMatch()) return TableIds(m.captured(1), text, depth);
        if (variable.match(e).hasMatch()) return VariableIds(e, text, depth);
        return ids;
    }

    // The first top-level occurrence of c (a "::" is no colon), or -1.
    static qsizetype TopLevel(const QString& e, QChar c) {
        int depth = 0;
        for (qsizetype i = 0; i < e.size(); ++i) {
            if (OpensBracket(e[i])) ++depth;
            else if (ClosesBracket(e[i])) --depth;
            else if (depth == 0 && e[i] == c) {
                const bool scope = c == u':' && ((i + 1 < e.size() && e[i + 1] == u':') || (i > 0 && e[i - 1] == u':'));
                if (!scope) return i;
            }
        }
        return -1;
    }

    std::set<int32_t> Constant(const QString& name, const QString& text) {
        const QRegularExpression local(
            QStringLiteral(R"(constexpr\s+[\w:]+\s+%1\s*=\s*(\d+)\s*;)").arg(QRegularExpression::escape(name)));
        if (const auto m = local.match(text); m.hasMatch()) return {m.captured(1).toInt()};
        const auto it = constants_.find(name);
        return it == constants_.end() ? std::set<int32_t>{} : it->second;
    }

    std::set<int32_t> Elements(const QString& text, qsizetype open, int depth) {
        std::set<int32_t> ids;
        if (const auto parts = GroupParts(text, open))
            for (const QString& part : *parts)
                for (int32_t id : Evaluate(part, text, depth + 1)) ids.insert(id);
        return ids;
    }

    // An array or list of ids: the elements of its initialiser.
    std::set<int32_t> ArrayIds(const QString& name, const QString& text, int depth) {
        const QRegularExpression definition(
            QStringLiteral(R"(\b%1\b\s*(?:\[[^\]]*\])?\s*=?\s*\{)").arg(QRegularExpression::escape(name)));
        const auto m = definition.match(text);
        return m.hasMatch() ? Elements(text, m.capturedEnd() - 1, depth) : std::set<int32_t>{};
    }

    // A loop variable over a list of ids, or a variable given ids.
    std::set<int32_t> VariableIds(const QString& name, const QString& text, int depth) {
        std::set<int32_t> ids;
        const QString n = QRegularExpression::escape(name);
        const QRegularExpression loop(QStringLiteral(R"(for\s*\(\s*(?:const\s+)?[\w:]+\s*&?\s*%1\s*:\s*\{)").arg(n));
        for (const auto& m : loop.globalMatch(text))
            for (int32_t id : Elements(text, m.capturedEnd() - 1, depth)) ids.insert(id);
        const QRegularExpression assigned(QStringLiteral(R"(\b%1\s*=\s*([^;=][^;]*);)").arg(n));
        for (const auto& m : assigned.globalMatch(text))
            for (int32_t id : Evaluate(m.captured(1), text, depth + 1)) ids.insert(id);
        return ids;
    }

    // A member of a table of structures: that member of every row of the
    // tables of the structure that declares it.
    std::set<int32_t> TableIds(const QString& memberName, const QString& text, int depth) {
        std::set<int32_t> ids;
        static const QRegularExpression body(QStringLiteral(R"(struct\s*(\w*)\s*\{([^{}]*)\})"));
        for (const auto& s : body.globalMatch(text)) {
            const int index = MemberIndex(s.captured(2), memberName);
            if (index < 0) continue;
            const QString name = s.captured(1);
            QRegularExpression table;
            qsizetype from = 0;
            if (name.isEmpty()) {
                table.setPattern(QStringLiteral(R"(^\s*\w+\s*\[[^\]]*\]\s*=\s*\{)"));
                from = s.capturedEnd();
            } else {
                table.setPattern(QStringLiteral(R"((?:\b%1\s+\w+\s*\[[^\]]*\]|<\s*%1\s*(?:,[^>]*)?>\s*\w+)\s*=?\s*\{)")
                                     .arg(QRegularExpression::escape(name)));
            }
            const QString rest = text.mid(from);
            for (const auto& t : table.globalMatch(rest)) {
                const auto rows = GroupParts(rest, t.capturedEnd() - 1);
                if (!rows) continue;
                for (const QString& row : *rows) {
                    const qsizetype open = row.indexOf(u'{');
                    if (open < 0) continue;
                    const auto fields = GroupParts(row, open);
                    if (fields && index < fields->size())
                        for (int32_t id : Evaluate((*fields)[index], text, depth + 1)) ids.insert(id);
                }
                if (name.isEmpty()) break;
            }
        }
        return ids;
    }

    // The position of a data member among the declarators of a structure's
    // body, or -1.
    static int MemberIndex(const QString& structBody, const QString& memberName) {
        static const QRegularExpression comment(QStringLiteral(R"(//[^\n]*)"));
        QString plain = structBody;
        plain.remove(comment);
        int index = 0;
        for (const QString& declaration : plain.split(u';', Qt::SkipEmptyParts)) {
            const QString d = declaration.trimmed();
            if (d.isEmpty() || d.contains(u'(')) continue;
            const QStringList declarators = d.split(u',');
            for (qsizetype i = 0; i < declarators.size(); ++i) {
                static const QRegularExpression last(QStringLiteral(R"((\w+)\s*(?:=[^,]*)?$)"));
                const auto m = last.match(declarators[i].trimmed());
                if (m.hasMatch() && m.captured(1) == memberName) return index;
                ++index;
            }
        }
        return -1;
    }

    const Sources& sources_;
    std::map<QString, std::set<int32_t>> constants_;
};

TEST(TextIds, EveryUsedIdHasAWordingInBothLanguages) {
    const Sources sources = ProgramSourceTexts();
    ASSERT_GT(sources.size(), 100u) << "the sources are not at " VELTARO_SOURCE_DIR;
    IdReader reader(sources);
    const std::map<int32_t, QString> used = reader.UsedIds();
    // Sure that the reading finds each kind of use: a literal, a conditional,
    // a named constant, an array of ids, a list looped over, a table of
    // structures and a routine that takes ids.
    for (int32_t id : {562, 544, 519, 518, 531, 533, 604, 1087, 492, 498, 279, 716, 887, 889, 291, 1204, 186, 187})
        EXPECT_TRUE(used.count(id)) << "id " << id << " is not found among the used ones";
    EXPECT_GT(used.size(), 800u);

    std::string empty;
    for (const auto& [id, path] : used) {
        if (id < 0 || id >= kLangTextCount || kEmptyOnPurpose.count(id)) continue;
        for (int32_t lang : {kLangEnglish, kLangGerman}) {
            if (GetLangTextFor(id, lang).isEmpty())
                empty += "id " + std::to_string(id) + (lang == kLangEnglish ? " English" : " German") + " (used in " +
                         path.toStdString() + ")\n";
        }
    }
    EXPECT_TRUE(empty.empty()) << "used ids without a wording:\n" << empty;
}

}  // namespace
