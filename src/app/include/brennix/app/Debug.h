#pragma once
// TDebug: the developer's log window, hidden unless the publishing mode shows it.
#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace brennix::app {

class TDebug : public QWidget {
    Q_OBJECT
public:
    TDebug();

    // Appends the line as the last line of the log.
    void Log(const QString& line);
    QString Text() const;

public slots:
    // A double click in the log removes all lines.
    void MemoDblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* Memo;
    bool placed_ = false;
};

}  // namespace brennix::app
