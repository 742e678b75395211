/*
 * Holds the editable state behind the settings form. The form reads the file's texts and makes one
 * field per key; a field checks its text again on every change, and a changed verdict makes the
 * form recompute whether it is valid. Saving is open only to a valid form and writes all fields
 * back together.
 */
#include "SettingsForm.h"

#include "SettingsFile.h"

#include <QGuiApplication>
#include <QScreen>

namespace larkboard {

SettingsField::SettingsField(SettingsKey key, QString value, const QProcessEnvironment &env, QObject *parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_value(std::move(value))
    , m_env(env)
{
    check();
}

void SettingsField::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    // Emitted before the check, so a handler of valueChanged still sees the verdict on the
    // previous text.
    emit valueChanged();
    check();
}

void SettingsField::check()
{
    QString problem;
    if (const auto found = checkSettingsValue(m_key.key, m_value, m_env))
        problem = localizedValueProblem(m_key.key, found->problem);
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

namespace {

// The screens to offer: the primary one, each connected screen by its output name, and the file's
// own choice even when that screen is not connected now.
QStringList screenChoices(const QString &current)
{
    QStringList choices{QStringLiteral("primary")};
    // The cast gives null under a plain QCoreApplication, which has no screens to list.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (const QScreen *screen : QGuiApplication::screens())
            if (!choices.contains(screen->name()))
                choices << screen->name();
    }
    if (!current.isEmpty() && !choices.contains(current))
        choices << current;
    return choices;
}

} // namespace

SettingsForm::SettingsForm(QString filePath, const QProcessEnvironment &env, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_tokenFromEnvironment(!env.value(QStringLiteral("LARKBOARD_SALES_TOKEN")).isEmpty())
{
    const QHash<QString, QString> texts = readSettingsTexts(m_filePath);
    // A copy, not a reference, because the screen choices are filled in per form.
    for (SettingsKey key : settingsKeys()) {
        const QString text = texts.value(key.key);
        const QString value = text.isEmpty() ? key.defaultValue : text;
        if (key.key == u"ui/screen")
            key.choices = screenChoices(value);
        auto *field = new SettingsField(key, value, env, this);
        connect(field, &SettingsField::problemChanged, this, &SettingsForm::updateValid);
        m_fields.append(field);
    }
    // The fields ran their first check in their constructors, before the connection above existed,
    // so the form has to gather those verdicts itself.
    updateValid();
}

SettingsField *SettingsForm::field(const QString &key) const
{
    for (QObject *object : m_fields) {
        // The cast relies on the constructor, which puts nothing but SettingsField objects in the
        // list.
        auto *field = static_cast<SettingsField *>(object);
        if (field->key() == key)
            return field;
    }
    return nullptr;
}

void SettingsForm::updateValid()
{
    bool valid = true;
    for (QObject *object : m_fields)
        valid = valid && static_cast<SettingsField *>(object)->problem().isEmpty();
    if (valid == m_valid)
        return;
    m_valid = valid;
    emit validChanged();
}

void SettingsForm::setSaveError(const QString &error)
{
    if (error == m_saveError)
        return;
    m_saveError = error;
    emit saveErrorChanged();
}

bool SettingsForm::save()
{
    if (!m_valid) {
        setSaveError(QStringLiteral("the form still has values start-up would refuse"));
        return false;
    }
    SettingsValues values;
    for (QObject *object : m_fields) {
        const auto *field = static_cast<SettingsField *>(object);
        // Fields left at their defaults are written too, which fixes those defaults in the file.
        values.append({field->key(), field->value().trimmed()});
    }
    if (const auto error = writeSettingsFile(m_filePath, values)) {
        setSaveError(*error);
        return false;
    }
    // Clears the message of an earlier failed attempt.
    setSaveError({});
    return true;
}

} // namespace larkboard
