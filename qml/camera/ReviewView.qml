pragma ComponentBehavior: Bound
import QtQuick
import QtMultimedia
import "../controls"

// The camera page's take under review: the photo, or the video playing in a
// loop with its sound. The player is made at the first video review and
// kept. Not themed: drawn on the page's black.
Item {
    id: review

    // The file of the take.
    property url takeUrl: ""
    // A photo, or a video, is under review.
    property bool photoReview: false
    property bool videoReview: false

    function stopPlayer() {
        if (playerPart.object)
            playerPart.object.stop()
    }

    onVideoReviewChanged: {
        if (videoReview)
            playerPart.get()
    }

    OnDemand {
        id: playerPart
        owner: review

        MediaPlayer {
            id: reviewPlayer
            objectName: "reviewPlayer"
            source: review.videoReview ? review.takeUrl : ""
            loops: MediaPlayer.Infinite
            audioOutput: AudioOutput {}
            videoOutput: reviewVideoOutput
            onSourceChanged: {
                if (String(reviewPlayer.source).length > 0)
                    reviewPlayer.play()
            }
            Component.onCompleted: {
                if (String(reviewPlayer.source).length > 0)
                    reviewPlayer.play()
            }
        }
    }

    Image {
        objectName: "reviewPhoto"
        anchors.fill: parent
        visible: review.photoReview
        source: visible ? review.takeUrl : ""
        asynchronous: true
        fillMode: Image.PreserveAspectFit
    }

    VideoOutput {
        id: reviewVideoOutput
        objectName: "reviewVideoOutput"
        anchors.fill: parent
        visible: review.videoReview
        fillMode: VideoOutput.PreserveAspectFit
    }
}
