// The window's ties to the desktop (open dialog, message box, default program), each replaceable by tests.
#pragma once

#include <memory>
#include <optional>

#include <QString>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace veldra::app {

// Chooses the repair table.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Runs the dialog modally: the confirmed file's full path, or nothing when the user cancels.
    virtual std::optional<QString> Execute(QWidget* owner) = 0;
};

// Shows one failure and returns when the user has dismissed it.
class FailureDisplay {
public:
    virtual ~FailureDisplay() = default;
    virtual void Show(QWidget* owner, const QString& caption, const QString& text) = 0;
};

// Hands a file to the desktop's default program for its type.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // False when the desktop could not open it.
    virtual bool Open(const QString& absolutePath) = 0;
};

// The open dialog of File > Open: "KORVEX files (*.DBF)", matched in any letter case, ".DBF" added to a
// name typed without extension, a typed name returned even when neither it nor its folder exists.
class OpenDialog : public FileChooser {
public:
    std::optional<QString> Execute(QWidget* owner) override;

    // The file chosen last time; the dialog's file name field starts with it.
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }

    // The dialog as Execute runs it, not yet shown.
    std::unique_ptr<QFileDialog> Create(QWidget* owner) const;

private:
    QString fileName_;
};

// The failure display: a modal message box with the stop icon and one OK button.
class MessageBoxDisplay : public FailureDisplay {
public:
    void Show(QWidget* owner, const QString& caption, const QString& text) override;
    // The box as Show runs it, not yet shown.
    static std::unique_ptr<QMessageBox> Create(QWidget* owner, const QString& caption, const QString& text);
};

class DesktopServicesOpener : public DesktopOpener {
public:
    bool Open(const QString& absolutePath) override;
};

} // namespace veldra::app
