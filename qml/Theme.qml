pragma Singleton
import QtQuick

QtObject {
    property string currentId: "kavlo"
}
