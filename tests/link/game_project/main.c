// A game at its smallest: one packed asset, unpacked by the depacker that it names.
#include "brev_unpack.h"
#include "message.txt.brev.h"

unsigned char text[MESSAGE_TXT_SIZE];

int main(void) {
  unsigned int sum = 0;
  brev_unpack_fwd_small(MESSAGE_TXT, text);
  for (unsigned int i = 0; i < MESSAGE_TXT_SIZE; i++) sum += text[i];
  return (int)sum;
}
