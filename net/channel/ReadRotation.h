#pragma once
// Shares one outgoing link (a tunnel connection) fairly among the channels that feed it. A
// channel reads its own socket only while the link has room, one bounded slice at a time; one
// that finds no room pauses and waits in a ring, and whenever the link drains the ring is served
// in turn, a slice per channel. Bytes thus wait in each channel's own socket, where a small
// message of one channel is never stuck behind a window of another's. Owned by the link's owner;
// loop thread only.

#include <deque>

namespace gt {
namespace net {

class TcpSocketChannel;

class ReadRotation {
 public:
  // The link has room while fewer bytes than this wait in front of a new message.
  static const int ROOM = 16384;
  // Most bytes one channel reads in one turn.
  static const int SLICE = 16384;

  // A channel that feeds the link. Leaves the rotation when destroyed.
  class Member {
   public:
    // Reads at most maxBytes of the channel's socket into the link now; true when more may be
    // waiting (the member stays in the ring), false when it has nothing more for now (it then
    // resumes reading on its own events) or is gone.
    virtual bool pullSlice(int maxBytes) = 0;

   protected:
    Member() = default;
    ~Member();
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

   private:
    friend class ReadRotation;
    ReadRotation* m_rotation = nullptr;
  };

  // link is required and outlives the rotation; the rotation takes its onWritable.
  explicit ReadRotation(TcpSocketChannel* link, int room = ROOM, int slice = SLICE);
  ~ReadRotation();
  ReadRotation(const ReadRotation&) = delete;
  ReadRotation& operator=(const ReadRotation&) = delete;

  // Asked by member before it reads on its own: true when it may read a slice now. False puts
  // it at the end of the ring (once), and the member pauses its reading until served.
  bool mayRead(Member* member);
  // Drops member from the ring (a closing channel).
  void leave(Member* member);
  // Serves the ring while the link has room; called when the link drains.
  void serve();

  bool hasRoom() const;
  int waiting() const { return static_cast<int>(m_ring.size()); }
  int slice() const { return m_slice; }

 private:
  void _enqueue(Member* member);

  TcpSocketChannel* m_link;
  int m_room;
  int m_slice;
  std::deque<Member*> m_ring;
  bool m_serving = false;
};

}  // namespace net
}  // namespace gt
