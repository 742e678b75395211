#pragma once

#include "runtime/Settings.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace larkboard {

/// One field of the settings form: a key, the text typed for it and what start-up would say of it.
class SettingsField : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingsForm")
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    /// Start-up's verdict on the value in the form's language ("Khóa ... sai dạng: cần ..."), empty
    /// when fine.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(QString expected READ expected CONSTANT)
    /// What the value must be, in the form's language, shown while the value is fine.
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(bool secret READ secret CONSTANT)
    Q_PROPERTY(bool required READ required CONSTANT)
    Q_PROPERTY(QStringList choices READ choices CONSTANT)
public:
    SettingsField(SettingsKey key, QString value, const QProcessEnvironment &env, QObject *parent);

    [[nodiscard]] QString key() const { return m_key.key; }
    [[nodiscard]] QString value() const { return m_value; }
    void setValue(const QString &value);
    [[nodiscard]] QString problem() const { return m_problem; }
    [[nodiscard]] QString expected() const { return m_key.expected; }
    [[nodiscard]] QString hint() const { return localizedExpectation(m_key.key); }
    [[nodiscard]] bool secret() const { return m_key.secret; }
    [[nodiscard]] bool required() const { return m_key.required; }
    [[nodiscard]] QStringList choices() const { return m_key.choices; }

signals:
    void valueChanged();
    void problemChanged();

private:
    void check();

    SettingsKey m_key;
    QString m_value;
    QString m_problem;
    QProcessEnvironment m_env;
};

/// The settings form's state: one field per key, prefilled from the file or with the defaults,
/// checked as it is typed with start-up's own rules, and written back into the file on save.
class SettingsForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    Q_PROPERTY(QList<QObject *> fields READ fields CONSTANT)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    /// LARKBOARD_SALES_TOKEN is set: it is used instead of the file's token.
    Q_PROPERTY(bool tokenFromEnvironment READ tokenFromEnvironment CONSTANT)
public:
    SettingsForm(QString filePath, const QProcessEnvironment &env, QObject *parent = nullptr);

    [[nodiscard]] QString filePath() const { return m_filePath; }
    [[nodiscard]] QList<QObject *> fields() const { return m_fields; }
    [[nodiscard]] bool valid() const { return m_valid; }
    [[nodiscard]] QString saveError() const { return m_saveError; }
    [[nodiscard]] bool tokenFromEnvironment() const { return m_tokenFromEnvironment; }

    /// The field of a key, or null.
    Q_INVOKABLE larkboard::SettingsField *field(const QString &key) const;

    /// Writes every field into the file (keeping its comments and other keys); false with
    /// saveError set when the form is not valid or the file cannot be written.
    Q_INVOKABLE bool save();

signals:
    void validChanged();
    void saveErrorChanged();

private:
    void updateValid();
    void setSaveError(const QString &error);

    QString m_filePath;
    QList<QObject *> m_fields;
    bool m_valid = false;
    QString m_saveError;
    bool m_tokenFromEnvironment = false;
};

} // namespace larkboard
