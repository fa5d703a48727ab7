From millnet!emil Sat Mar  9 09:12:30 1996 remote from millnet
From: Emil Wanner <emil@millnet.uucp>
To: gus@faraway.org
Subject: Visit in April

Gus, April suits us fine.
