#include "form4.h"

#include "common/window_support.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace tesmo {

Form4::Form4(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), command1_(new QPushButton(QStringLiteral("Exit"), this)),
      command2_(new QPushButton(QStringLiteral("OK"), this))
{
    setFixedSize(547, 179);
    command1_->setGeometry(225, 122, 91, 26);
    command2_->setGeometry(91, 123, 91, 26);
    setTabOrder(command2_, command1_);
    connect(command2_, &QPushButton::clicked, this, &Form4::okClicked);
    connect(command1_, &QPushButton::clicked, this, &Form4::exitClicked);
}

void Form4::setVisible(bool visible)
{
    if (visible)
        ApplySkipTaskbarHint(*this);
    QDialog::setVisible(visible);
}

void Form4::keyPressEvent(QKeyEvent* event)
{
    // QDialog hides itself on Escape, which would leave no window on screen.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form4::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void Form4::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void Form4::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit okClicked();
}

} // namespace tesmo
