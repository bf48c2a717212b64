// The desktop's open dialog, message box and default program, as the window uses them.
#include "app/WindowSeams.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/WindowForm.h"
#include "platform/SystemOpen.h"

namespace veldra::app {

std::unique_ptr<QFileDialog> OpenDialog::Create(QWidget* owner) const {
    // No caption and no starting folder of our own: the dialog's default title, and the current folder
    // (which is the folder of the last chosen table once one has been chosen).
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name comes back unchanged, whether or not the file or its folder exists.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
#ifndef Q_OS_WIN
    // Some desktops' own dialogs match "*.DBF" with letter case significant and would hide "repairs.dbf";
    // Windows' dialog ignores case like ours does.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
#endif
    dialog->setNameFilter(QString::fromLatin1(kOpenFilterName));
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    dialog->setDefaultSuffix(QString::fromLatin1(kDefaultExtension));
    dialog->setSizeGripEnabled(true);
    if (!fileName_.isEmpty()) dialog->selectFile(fileName_);
    return dialog;
}

std::optional<QString> OpenDialog::Execute(QWidget* owner) {
    const std::unique_ptr<QFileDialog> dialog = Create(owner);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    fileName_ = files.first();
    return fileName_;
}

std::unique_ptr<QMessageBox> MessageBoxDisplay::Create(QWidget* owner, const QString& caption,
                                                       const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    // Messages carry field texts and file names, which may hold "<" or "&"; they are never markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

void MessageBoxDisplay::Show(QWidget* owner, const QString& caption, const QString& text) {
    Create(owner, caption, text)->exec();
}

bool DesktopServicesOpener::Open(const QString& absolutePath) {
    if (kSystemOpensFiles) return OpenWithSystem(absolutePath.toStdU16String());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolutePath));
}

} // namespace veldra::app
