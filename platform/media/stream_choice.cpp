#include "platform/media/decoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media::detail {

int choose_stream(const AVFormatContext* format, AVMediaType type)
{
    int best = -1;
    int best_score = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != type || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
            continue;
        }
        const int score = (avcodec_find_decoder(par->codec_id) != nullptr ? 2 : 0) +
                          ((stream->disposition & AV_DISPOSITION_DEFAULT) != 0 ? 1 : 0);
        // The first of the best score wins: a later stream must do better to be chosen.
        if (score > best_score) {
            best = static_cast<int>(i);
            best_score = score;
        }
    }
    return best;
}

} // namespace media::detail
