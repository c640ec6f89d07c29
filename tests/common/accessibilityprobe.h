#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QObject>
#include <QQuickItem>
#include <QVariantMap>

// What an assistive technology (AT-SPI) gets of a QML item, for screen tests:
// hand it to the engine as a context property.
//   describe(item) -> { role, name, actions, checked } (role: QAccessible::Role;
//                     an empty map when the item has no accessible interface)
//   press(item)    -> runs the item's press action as a screen reader would;
//                     false when it offers none
class AccessibilityProbe : public QObject
{
    Q_OBJECT
public:
    explicit AccessibilityProbe(QObject *parent = nullptr)
        : QObject(parent)
    {
        QAccessible::setActive(true);
    }

    Q_INVOKABLE QVariantMap describe(QObject *item) const
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        if (!iface)
            return {};
        QStringList actions;
        if (QAccessibleActionInterface *action = iface->actionInterface())
            actions = action->actionNames();
        return {{QStringLiteral("role"), int(iface->role())},
                {QStringLiteral("name"), iface->text(QAccessible::Name)},
                {QStringLiteral("actions"), actions},
                {QStringLiteral("checked"), bool(iface->state().checked)}};
    }

    Q_INVOKABLE bool press(QObject *item) const
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        QAccessibleActionInterface *action = iface ? iface->actionInterface() : nullptr;
        if (!action || !action->actionNames().contains(QAccessibleActionInterface::pressAction()))
            return false;
        action->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
};
