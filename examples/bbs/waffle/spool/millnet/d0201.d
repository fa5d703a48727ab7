From millnet!emil Sat Mar  9 09:10:00 1996 remote from millnet
From: Emil Wanner <emil@millnet.uucp>
To: elmbox!dora
Subject: Flour prices

Dora, the new prices are in the attached table; call me about the order.

price list spring 1996
  wheat   32.50
  rye     29.80
