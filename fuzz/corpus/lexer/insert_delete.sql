INSERT INTO passwds (itemName, uname) VALUES ('It''s', "x");
DELETE FROM t WHERE id=? OR id=?